#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "deps/repo_deps.hpp"

namespace lacuret {
// A project's target whose recipe is inferred: what the caller asks of the scan and of the generation.
struct recipe_request {
  std::filesystem::path project{};
  std::set<std::filesystem::path> sources{};  // the source directories named; none: the defaults
  std::string target{};
  bool remote = false;
  std::optional<std::string> org{};
  std::optional<std::string> name{};
  repo_deps deps{};
};
}  // namespace lacuret
