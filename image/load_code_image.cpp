/*
 * Turns the compressed resource the tool carries into a code block in memory: find, size, load,
 * lock, hash, inflate, copy out. The steps build on each other in that order, and a failure ends
 * the run with its own message or the shared decompression one.
 */
#include <crypto++/cryptlib.h>
#include <crypto++/zlib.h>

#include <limits>
#include <new>

#include "image/code_image.h"
#include "image/stream_digest.h"
#include "platform/resources.h"
#include "run_end/run_record.h"
#include "run_end/termination.h"

namespace quorvik::image {

namespace {

constexpr WORD kCodeResourceId = 1001;
constexpr char kCodeResourceType[] = "IMAGE";

// Only a damaged tool file gets here: the stream was checked when the tool was built.
[[noreturn]] void DecompressionFailed() {
  ExitWithMessage(Failure, "CODE DECOMPRESSION FAILED");
}

}  // namespace

CodeImage LoadCodeImage() {
  HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(kCodeResourceId), kCodeResourceType);
  if (resource == nullptr) {
    ExitWithMessage(Failure, "CODE RESOURCE NOT FOUND");
  }
  const DWORD compressedSize = SizeofResource(nullptr, resource);
  if (compressedSize < kSmallestCodeResource) {
    ExitWithMessage(Failure, "CODE RESOURCE TOO SMALL");
  }
  HGLOBAL data = LoadResource(nullptr, resource);
  if (data == nullptr) {
    ExitWithMessage(Failure, "COULD NOT LOAD CODE RESOURCE");
  }
  const auto* compressed = static_cast<const CryptoPP::byte*>(LockResource(data));
  if (compressed == nullptr) {
    ExitWithMessage(Failure, "COULD NOT LOCK CODE RESOURCE");
  }
  // Recorded before inflating, so the digest is already in the run record if decompression then
  // ends the run.
  ThisRunRecord().streamSha256 = StreamSha256(compressed, compressedSize);

  // With nothing attached, the inflated bytes stay queued in the inflater until Get takes them.
  CryptoPP::ZlibDecompressor inflater(nullptr, false, -1);
  try {
    inflater.PutMessageEnd(compressed, compressedSize, -1, true);
  } catch (const CryptoPP::Exception&) {
    DecompressionFailed();
  } catch (const std::bad_alloc&) {
    // Running out of memory ends the run with the same message as a damaged stream.
    DecompressionFailed();
  }
  const CryptoPP::lword inflatedSize = inflater.MaxRetrievable();
  // Equal sizes are refused too; as the stream has at least 1024 bytes, an accepted block has more
  // than that.
  if (inflatedSize <= CryptoPP::lword{compressedSize}) {
    ExitWithMessage(Failure, "CODE DECOMPRESSION DIDN'T!!!");
  }
  // A block is addressed with 32 bits; a longer one cannot be a code block at all.
  if (inflatedSize > std::numeric_limits<std::uint32_t>::max()) {
    DecompressionFailed();
  }
  const auto length = static_cast<std::uint32_t>(inflatedSize);
  auto* buffer = new (std::nothrow) std::uint8_t[length];
  if (buffer == nullptr) {
    DecompressionFailed();
  }
  inflater.Get(buffer, length);
  return CodeImage{buffer, length};
}

}  // namespace quorvik::image
