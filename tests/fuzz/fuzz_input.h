// A fuzz input read from front to back as a script of answers. Once it is used up every read
// gives zeros, so any input, however short, is a complete script.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

class FuzzInput {
 public:
  explicit FuzzInput(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  // The next sizeof(T) bytes, least significant first.
  template <typename T>
  T Take() {
    static_assert(std::is_integral_v<T>);
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      value |= static_cast<std::make_unsigned_t<T>>(std::make_unsigned_t<T>{TakeByte()} << 8 * i);
    }
    return static_cast<T>(value);
  }

  // Up to `count` bytes, fewer when the input ends first.
  std::span<const std::uint8_t> TakeBytes(std::size_t count) {
    const std::span<const std::uint8_t> taken = rest_.first(std::min(count, rest_.size()));
    rest_ = rest_.subspan(taken.size());
    return taken;
  }

 private:
  std::uint8_t TakeByte() {
    const std::span<const std::uint8_t> byte = TakeBytes(1);
    return byte.empty() ? 0 : byte[0];
  }

  std::span<const std::uint8_t> rest_;
};
