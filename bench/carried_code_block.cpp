/*
 * Gives access to the embedded resource bytes and to one inflated copy of them that stays loaded.
 */
#include "bench/carried_code_block.h"

#include "image/block_crc.h"
#include "image/code_image.h"
#include "platform/resources.h"

using namespace quorvik::image;

std::span<const std::uint8_t> CarriedStream() {
  HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(1001), "IMAGE");
  const auto* bytes =
      static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, resource)));
  return {bytes, SizeofResource(nullptr, resource)};
}

std::span<std::uint8_t> CarriedBlock() {
  // Runs on the first call only; later calls return the same writable bytes.
  static const CodeImage image = [] {
    BuildCrcTable();
    return LoadCodeImage();
  }();
  return {image.buffer, image.length};
}
