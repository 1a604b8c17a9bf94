// The message identifiers of the entries a run leaves in the system journal. They are the same
// for every run of every build, so that a station's runs are found by them and the catalog
// (dist/quorvik.catalog) explains them.
#pragma once

namespace quorvik {

// "A programming run ended": sent when the run ends through its final message.
inline constexpr char kRunEndedMessageId[] = "a57c9868750b4d10b5d4189164f27518";
// "A code flash began": sent just before the flash call, so that a flash whose run never reached
// its final message is on record too.
inline constexpr char kFlashBeganMessageId[] = "f7394b3dcae149a29e1822d2bab472d8";

}  // namespace quorvik
