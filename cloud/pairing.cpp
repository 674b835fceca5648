/*
 * Builds a short numeric code and a readable client name; the code's rule takes its source of
 * draws as a parameter, so a fixed sequence can stand in for the random device.
 */
#include "cloud/pairing.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <random>

#include <boost/filesystem/path.hpp>

namespace kuzo::accounts {
std::string generate_code(const std::function<std::uint32_t()>& draw) {
  std::uint32_t value = draw();
  while (value < 10000) value = draw();
  // A draw of 4294967295 gives "42949".
  return std::to_string(value).substr(0, 5);
}

std::string generate_code() {
  std::random_device device;
  return generate_code([&device] { return static_cast<std::uint32_t>(device()); });
}

std::string get_username() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return "kuzo-cli-" + boost::filesystem::path(home).stem().string();
  std::array<char, 256> host{};
  // A truncated name may come back unterminated; the zeroed last byte, kept out of the size
  // passed, ends it.
  if (::gethostname(host.data(), host.size() - 1) != 0) host[0] = '\0';
  return "kuzo-cli-" + std::string(host.data());
}
}  // namespace kuzo::accounts
