/*
 * Sorts files into kinds by their extension and enters those a scan keeps in a map keyed by
 * relative path. add_source_file settles the kind from the bare file name before it touches the
 * map, so files of other kinds leave no entry. The index by file name points into the map's
 * entries and is built from them in one pass.
 */
#include "convention/base/scan_types.hpp"

#include <algorithm>

namespace lacuret {
const std::vector<std::string> header_extensions{".h", ".hpp", ".hxx", ".hh"};
// .C, .c++ and .cp are C++ too, as compilers take them.
const std::vector<std::string> impl_extensions{".c", ".cpp", ".cxx", ".cc", ".C", ".c++", ".cp"};
const std::vector<std::string> tests_dir{"example", "examples", "test", "tests", "demo", "demos"};

std::optional<kuzo_scan_file_type> scan_file_kind(const std::filesystem::path& file) {
  return scan_file_kind_of_name(file.filename().native());
}

std::optional<kuzo_scan_file_type> scan_file_kind_of_name(std::string_view name) {
  // The extension as a path gives it: from the last dot, none for a name that only starts with one.
  const auto dot = name.rfind('.');
  // ".." needs its own test: its last dot is at position 1 and would give the extension ".". A
  // name like "a.b.cpp" gives ".cpp".
  const std::string_view extension =
      name == ".." || dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
  if (std::find(header_extensions.begin(), header_extensions.end(), extension) != header_extensions.end())
    return kuzo_scan_file_type::header;
  if (extension == ".html" ||
      std::find(impl_extensions.begin(), impl_extensions.end(), extension) != impl_extensions.end())
    return kuzo_scan_file_type::implementation;
  return std::nullopt;
}

// True also when the relative path was in the map already, since add_source_file then gives the
// older entry.
bool kuzo_scan_file_info::add_to_bag_if_source_file(scan_map_t& map, std::filesystem::path file,
                                                    std::filesystem::path relative) {
  return add_source_file(map, file.native(), relative.native()) != nullptr;
}

scan_map_t::value_type* kuzo_scan_file_info::add_source_file(scan_map_t& map, std::string_view file,
                                                             std::string_view relative) {
  const auto kind = scan_file_kind_of_name(file_name_of(file));
  if (!kind) return nullptr;
  // The walk meets files in directory order, mostly after the last one in path order.
  const auto hint = map.empty() || map.rbegin()->first < relative ? map.end() : map.lower_bound(relative);
  // lower_bound stops at the first key not less than `relative`, so an equal key can only be here.
  // That entry keeps its first path and kind.
  if (hint != map.end() && hint->first == relative) return &*hint;
  // The new key belongs right before the hint, which spares the map a second search.
  const auto added = map.try_emplace(hint, std::string(relative));
  added->second.kind = *kind;
  added->second.path = file;
  added->second.relative_path = relative;
  return &*added;
}

std::string_view file_name_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parent_of(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // The root keeps its slash: "/a" gives "/", while "a/b" gives "a".
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

file_name_index_t index_by_file_name(scan_map_t& map) {
  file_name_index_t index;
  index.reserve(map.size());
  // By reference, because the index keeps the entry's address and a view of its path.
  for (auto& entry : map) index[file_name_of(entry.second.path)].push_back(&entry);
  return index;
}
}  // namespace lacuret
