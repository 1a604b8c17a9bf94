/*
 * Pumps the bytes through a SHA-256 filter and a hex encoder into a string, all in one statement.
 */
#include "image/stream_digest.h"

#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/sha.h>

namespace quorvik::image {

std::string StreamSha256(const std::uint8_t* bytes, std::size_t length) {
  std::string digest;
  CryptoPP::SHA256 hash;
  // The source owns the attached filters and deletes them.
  CryptoPP::StringSource(
      bytes, length, true,
      new CryptoPP::HashFilter(hash,
                               new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), false)));
  return digest;
}

}  // namespace quorvik::image
