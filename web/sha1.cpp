#include "web/sha1.hpp"

#include <cryptopp/sha.h>

#include <cstdio>

namespace sha1 {
// Crypto++ rather than OpenSSL: the latter's first digest loads its providers and configuration, which cost
// every command more than hashing the distribution file itself.
digest hash(const std::string& bytes) {
  CryptoPP::byte raw[CryptoPP::SHA1::DIGESTSIZE];
  CryptoPP::SHA1().CalculateDigest(raw, reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
  digest words{};
  for (int i = 0; i < 5; ++i)
    words[i] = (std::uint32_t(raw[4 * i]) << 24) | (std::uint32_t(raw[4 * i + 1]) << 16) |
               (std::uint32_t(raw[4 * i + 2]) << 8) | std::uint32_t(raw[4 * i + 3]);
  return words;
}

std::string to_hex(const digest& words) {
  char text[41];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x%08x", words[0], words[1], words[2], words[3], words[4]);
  return std::string(text, 40);
}
}  // namespace sha1
