#pragma once
#include <filesystem>
#include <vector>

namespace qeb::search_path {
namespace detail {
// First directory holding an executable regular file of that name, or an empty path.
std::filesystem::path search_path(const std::filesystem::path& file,
                                  const std::vector<std::filesystem::path>& directories);
}
// The directories of $PATH in order.
std::vector<std::filesystem::path> path_directories();
}  // namespace qeb::search_path
