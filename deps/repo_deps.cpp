#include "deps/repo_deps.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/format.hpp>
#include <filesystem>
#include <stdexcept>

#include "deps/cmake_names.hpp"

namespace lacuret {
namespace {
// <org>/<repo>: one "/" with at least one character on each side; the position of that "/", else npos.
std::size_t github_separator(const std::string& subject) {
  const std::size_t slash = subject.find('/');
  if (slash == 0 || slash == std::string::npos || slash + 1 == subject.size()) return std::string::npos;
  return subject.find('/', slash + 1) == std::string::npos ? slash : std::string::npos;
}

const std::string& github_subject(const dep& d) { return d.partial_remote_uri.empty() ? d.uri : d.partial_remote_uri; }
}  // namespace

// Scanned by hand: a regular expression recurses once per character of a uri as long as the input makes it.
std::string dep::get_in_repo_path() const {
  static const std::string scheme = "file://";
  if (uri.compare(0, scheme.size(), scheme) != 0) return {};
  // A line break ends what "." matches, so a uri holding one names no path.
  if (uri.find_first_of("\r\n", scheme.size()) != std::string::npos) return {};
  return uri.substr(scheme.size());
}

bool dep::is_local_dep() const { return !get_in_repo_path().empty(); }

std::string dep::get_gh_organization() const {
  const std::string& subject = github_subject(*this);
  const std::size_t slash = github_separator(subject);
  return slash == std::string::npos ? std::string() : subject.substr(0, slash);
}

std::string dep::get_gh_name() const {
  const std::string& subject = github_subject(*this);
  const std::size_t slash = github_separator(subject);
  return slash == std::string::npos ? std::string() : subject.substr(slash + 1);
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
