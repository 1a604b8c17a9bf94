/*
 * Takes apart the one nullable value that ends a D-Bus reply and builds a BSTR, a SAFEARRAY or an
 * object path from it. Each reader extracts the flag and the value together, because the value is
 * on the wire even when the flag is false, then checks that nothing follows, and only then looks
 * at the flag and allocates. Failures leave as sdbus::Error, which CallOverBus turns into a
 * negative result. The caller owns the string or array it gets.
 */
#include "platform/dbus/reply_values.h"

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/dbus/bus_link.h"
#include "platform/dbus/sealed_memory_file.h"

namespace bus_transport {

namespace {

// Frees a half-filled array when a reader throws before its release().
struct ArrayDestroyer {
  void operator()(SAFEARRAY* array) const { SafeArrayDestroy(array); }
};
using OwnedArray = std::unique_ptr<SAFEARRAY, ArrayDestroyer>;

OwnedArray NewVector(VARTYPE type, std::size_t elements) {
  // The count is narrowed to 32 bits below: 0x100000001 elements would make an array of one, and
  // the caller's copy would run past it.
  if (elements > std::numeric_limits<ULONG>::max()) {
    throw sdbus::Error(kUnreadableReplyError, "array too long");
  }
  OwnedArray array(SafeArrayCreateVector(type, 0, static_cast<ULONG>(elements)));
  if (!array) {
    throw sdbus::Error(kNoMemoryError, "no memory for the array");
  }
  return array;
}

// A nullable value ends its reply: what follows it is checked before anything is made of it,
// so that a reply of the wrong signature leaves nothing behind.
void RequireEnd(sdbus::MethodReply& reply) {
  if (!IsReadToTheEnd(reply)) {
    throw sdbus::Error(kUnreadableReplyError, "the reply holds more than its values");
  }
}

// D-Bus has checked that the text is UTF-8.
std::u16string Utf16FromUtf8(const std::string& text) {
  std::u16string wide;
  wide.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + static_cast<std::size_t>(length) > text.size()) {
      break;
    }
    // The lead byte gives its low bits and each following byte six more: E2 82 AC becomes 0x2,
    // 0x82, then 0x20AC.
    char32_t code = length == 1   ? lead
                    : length == 2 ? lead & 0x1Fu
                    : length == 3 ? lead & 0x0Fu
                                  : lead & 0x07u;
    for (int k = 1; k < length; ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    i += static_cast<std::size_t>(length);
    // Beyond 16 bits a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, which gives
    // 0xD83D and 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(code));
    }
  }
  return wide;
}

}  // namespace

BSTR ReadNullableText(sdbus::MethodReply& reply) {
  bool present = false;
  std::string text;
  reply >> present >> text;
  RequireEnd(reply);
  if (!present) {
    return nullptr;
  }
  const std::u16string wide = Utf16FromUtf8(text);
  // A text that is present but empty becomes an empty string, not nullptr, which stands for an
  // absent one.
  BSTR result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (result == nullptr) {
    throw sdbus::Error(kNoMemoryError, "no memory for the text");
  }
  return result;
}

SAFEARRAY* ReadNullableShortArray(sdbus::MethodReply& reply) {
  bool present = false;
  std::vector<std::int16_t> values;
  reply >> present >> values;
  RequireEnd(reply);
  if (!present) {
    return nullptr;
  }
  OwnedArray array = NewVector(VT_I2, values.size());
  if (!values.empty()) {
    std::memcpy(array->pvData, values.data(), values.size() * sizeof(std::int16_t));
  }
  return array.release();
}

SAFEARRAY* ReadNullableByteFile(sdbus::MethodReply& reply) {
  bool present = false;
  sdbus::UnixFd file;
  reply >> present >> file;
  RequireEnd(reply);
  if (!present) {
    return nullptr;
  }
  // A file its sender can still change could hold other bytes by the time they are read.
  if (!IsSealedMemoryFile(file.get())) {
    throw sdbus::Error(kUnreadableReplyError, "the reply's memory file is not sealed");
  }
  // The seals also fix the size, so the array made from it still matches the file when the bytes
  // are read.
  std::size_t size = 0;
  if (!MemoryFileSize(file.get(), &size)) {
    throw sdbus::Error(kUnreadableReplyError, "the reply's memory file cannot be read");
  }
  OwnedArray array = NewVector(VT_UI1, size);
  if (!ReadMemoryFile(file.get(), array->pvData, size)) {
    throw sdbus::Error(kUnreadableReplyError, "the reply's memory file cannot be read");
  }
  return array.release();
}

// `*path` is written only when the result is true.
bool ReadNullableObject(sdbus::MethodReply& reply, std::string* path) {
  bool present = false;
  sdbus::ObjectPath objectPath;
  reply >> present >> objectPath;
  RequireEnd(reply);
  if (present) {
    *path = objectPath;
  }
  return present;
}

}  // namespace bus_transport
