/*
 * Turns free text into names CMake accepts and tells which names the build tools already use.
 * Matching is exact and case-sensitive, and distinct inputs can give one name: "a b" and "a_b"
 * both become a_b.
 */
#include "deps/cmake_names.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace lacuret {
namespace {
constexpr std::array<std::string_view, 15> reserved_targets = {
    "all",   "ALL_BUILD",  "help",          "install",    "INSTALL", "preinstall", "clean",         "edit_cache",
    "rebuild_cache", "ZERO_CHECK", "test", "RUN_TESTS", "package", "PACKAGE", "package_source"};

// Ninja also names a phony target after each program's output file, beside its own targets of these names.
constexpr std::array<std::string_view, 8> reserved_outputs = {
    "all", "clean", "help", "install", "test", "edit_cache", "rebuild_cache", "list_install_components"};

bool is_valid_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '+' || c == '-';
}
}  // namespace

std::string valid_cmake_name(const std::string& name) {
  std::string valid = name;
  // Works byte by byte, so a two-byte UTF-8 letter becomes "__"; an empty name stays empty.
  std::replace_if(valid.begin(), valid.end(), [](char c) { return !is_valid_character(c); }, '_');
  return valid;
}

bool is_reserved_cmake_target(const std::string& name) {
  return std::find(reserved_targets.begin(), reserved_targets.end(), name) != reserved_targets.end();
}

bool is_reserved_output_name(const std::string& name) {
  return std::find(reserved_outputs.begin(), reserved_outputs.end(), name) != reserved_outputs.end();
}

std::string cmake_library_name(const std::string& name) {
  std::string valid = valid_cmake_name(name);
  // Tests the cleaned name, because the replacement itself can produce a reserved one: "edit
  // cache" becomes edit_cache, then edit_cache-lib.
  return is_reserved_cmake_target(valid) ? valid + "-lib" : valid;
}
}  // namespace lacuret
