/*
 * Satisfies the declaration of run_cmake with a body that throws std::runtime_error on each call,
 * whatever the arguments, so nothing is configured or built.
 */
#include <stdexcept>

#include "convention/run_cmake.hpp"

namespace lacuret {
void run_cmake(const std::filesystem::path&, const std::string&, const std::filesystem::path&,
               const std::filesystem::path&, std::string, bool, std::string, std::vector<std::string>, bool,
               std::optional<std::string>, std::optional<std::filesystem::path>, bool, bool,
               std::optional<unsigned long>) {
  throw std::runtime_error("Configuring and building with CMake is not available yet");
}
}  // namespace lacuret
