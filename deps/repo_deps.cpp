#include "deps/repo_deps.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/format.hpp>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "deps/cmake_names.hpp"

namespace lacuret {
namespace {
std::string full_match_group(const std::string& subject, const std::regex& pattern) {
  std::smatch match;
  return std::regex_match(subject, match, pattern) ? match[1].str() : std::string();
}

const std::string& github_subject(const dep& d) { return d.partial_remote_uri.empty() ? d.uri : d.partial_remote_uri; }
}  // namespace

std::string dep::get_in_repo_path() const {
  static const std::regex pattern("file://(.*)$");
  return full_match_group(uri, pattern);
}

bool dep::is_local_dep() const { return !get_in_repo_path().empty(); }

std::string dep::get_gh_organization() const {
  static const std::regex pattern("([^/]+)/[^/]+");
  return full_match_group(github_subject(*this), pattern);
}

std::string dep::get_gh_name() const {
  static const std::regex pattern("[^/]+/([^/]+)");
  return full_match_group(github_subject(*this), pattern);
}

std::string dep::get_name() const {
  if (!partial_remote_uri.empty() || is_local_dep()) {
    // "libs/a/" names the directory a, like "libs/a": cache, marker and build names must not collapse to "".
    std::string in_repo = get_in_repo_path();
    while (in_repo.size() > 1 && in_repo.back() == '/') in_repo.pop_back();
    return std::filesystem::path(in_repo).stem().string();
  }
  std::vector<std::string> parts;
  boost::split(parts, uri, boost::is_any_of("/"), boost::token_compress_on);
  if (parts.size() < 2) throw std::runtime_error((boost::format("Error \"%1%\" is an invalid github-path !") % uri).str());
  return parts[0] + "/" + parts[1];
}

std::string dep::get_build_name() const {
  if (!build_name.empty()) return build_name;
  if (!partial_remote_uri.empty()) return cmake_library_name(get_gh_name() + "_" + get_name());
  return cmake_library_name(is_local_dep() ? get_name() : get_gh_name());
}

std::string dep::get_build_organization() const {
  if (partial_remote_uri.empty() && is_local_dep()) return get_build_name();
  return valid_cmake_name(get_gh_organization());
}

repo_deps& operator+=(repo_deps& a, const repo_deps& b) {
  for (const auto& [uri, d] : b.deps) a.deps.emplace(uri, d);
  for (const auto& [name, package] : b.platform_deps) {
    auto found = a.platform_deps.find(name);
    if (found == a.platform_deps.end()) {
      a.platform_deps.emplace(name, package);
    } else {
      auto& components = found->second.components;
      components.insert(components.end(), package.components.begin(), package.components.end());
    }
  }
  return a;
}
}  // namespace lacuret
