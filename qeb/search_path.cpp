/*
 * Looks a program up in an ordered directory list, which path_directories builds from PATH; the
 * first match wins.
 */
#include "qeb/search_path.hpp"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace qeb::search_path {
namespace fs = std::filesystem;

namespace detail {
fs::path search_path(const fs::path& file, const std::vector<fs::path>& directories) {
  for (const auto& directory : directories) {
    fs::path candidate = directory / file;
    std::error_code ec;
    // With the error_code overload, a missing or unreadable directory counts as no match instead
    // of throwing.
    if (!fs::is_regular_file(candidate, ec)) continue;
    auto status = fs::status(candidate, ec);
    if (ec || fs::is_directory(status)) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}
}  // namespace detail

std::vector<fs::path> path_directories() {
  std::vector<fs::path> result;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return result;
  // An empty entry means the current directory: "/bin::/usr/bin" gives /bin, "." and /usr/bin.
  std::stringstream stream(path);
  std::string item;
  while (std::getline(stream, item, ':')) result.emplace_back(item.empty() ? "." : item);
  return result;
}
}  // namespace qeb::search_path
