#include "web/sha1.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

namespace sha1 {
digest hash(const std::string& bytes) {
  unsigned char raw[20];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), raw, &length, EVP_sha1(), nullptr) != 1 || length != 20)
    throw std::runtime_error("SHA-1 computation failed");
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
