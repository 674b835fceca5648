#pragma once
#include <string>

namespace zzqt::util {
// RFC 4648 Base64 with padding, no line breaks.
std::string encode64(const std::string& bytes);
// Inverse of encode64; raises std::runtime_error on a character outside the alphabet.
std::string decode64(const std::string& text);
}  // namespace zzqt::util
