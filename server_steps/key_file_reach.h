// Who besides those the mode bits name can reach the domain access key file: users and groups
// named in its access list, and whoever may change a folder on its way from `/`. The mode bits
// alone are judged by the key file rule (key_file_rule.h).
#pragma once

namespace quorvik {

// Why a key must not be taken from the open file `fd`, found at `path`: nullptr when nobody
// but its owner, root and those its mode bits show can read it, change it or put another file
// in its place.
const char* KeyFileReachRefusal(int fd, const char* path);

}  // namespace quorvik
