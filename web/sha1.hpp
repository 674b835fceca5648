#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace sha1 {
using digest = std::array<std::uint32_t, 5>;
digest hash(const std::string& bytes);
// The usual 40 lower-case hex digits ("%08x" per word).
std::string to_hex(const digest& words);
}  // namespace sha1
