/*
 * Turns bytes into padded Base64 and back by regrouping 8-bit units as 6-bit ones. encode64 packs
 * three bytes at a time into a 24-bit number and then handles one or two leftover bytes, while
 * decode64 streams characters through a bit buffer, with value_of as the reverse of alphabet.
 */
#include "web/base64.hpp"

#include "qeb/input_error.hpp"

namespace zzqt::util {
namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string encode64(const std::string& bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the unsigned char casts, bytes from 0x80 up could sign-extend over their neighbours.
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += alphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    unsigned n = (unsigned char)bytes[i] << 16;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += "==";
  } else if (rest == 2) {
    // "Ma" is 77 and 97, which gives the indices 19, 22 and 4 and so "TWE=".
    unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += '=';
  }
  return out;
}

std::string decode64(const std::string& text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  const std::size_t padding = text.find('=');
  // "=" only pads the end: anything after it but more "=" is not Base64.
  if (padding != std::string::npos &&
      (text.find_first_not_of('=', padding) != std::string::npos || text.size() - padding > 2))
    throw qeb::input_error("Invalid Base64 padding in input");
  for (char c : text.substr(0, padding)) {
    int v = value_of(c);
    if (v < 0) throw qeb::input_error("Invalid Base64 character in input");
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    // A character completes at most one byte. "TQ==" gives 'M' from the first 8 of its 12 bits;
    // the 4 left over are dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}
}  // namespace zzqt::util
