// Values that may be null travel as a `b` saying whether they are there, then the value, the
// last of their reply. These read them from a reply and build the platform's strings and arrays
// from them; each throws sdbus::Error (kUnreadableReplyError, kNoMemoryError) when the reply
// cannot be taken in, also when anything follows the value.
#pragma once

#include <string>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/automation.h"

namespace bus_transport {

// `b s`: a wide string, or nullptr.
BSTR ReadNullableText(sdbus::MethodReply& reply);

// `b an`: a VT_I2 array with lower bound 0, or nullptr.
SAFEARRAY* ReadNullableShortArray(sdbus::MethodReply& reply);

// `b h`: a VT_UI1 array with lower bound 0 holding the bytes of a sealed memory file, or
// nullptr; a file that is not sealed against writing, growing and shrinking is refused.
SAFEARRAY* ReadNullableByteFile(sdbus::MethodReply& reply);

// `b o`: true and the object's path, or false.
bool ReadNullableObject(sdbus::MethodReply& reply, std::string* path);

}  // namespace bus_transport
