#include "convention/scan/source_classification.hpp"

#include <optional>
#include <set>
#include <vector>

#include "console/log.hpp"
#include "console/symbols.hpp"
#include "convention/scan/build_settings.hpp"
#include "convention/base/cmake_text.hpp"
#include "convention/scan/include_analysis.hpp"
#include "deps/cmake_names.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
// When the source directories were defaulted, the folders that headers are included from by a shorter path join
// them: third/ for third/foo/foo.h included as <foo/foo.h>.
void add_include_roots(const kuzoignore_t& ignore, project_layout_t& layout) {
  if (!layout.sources_defaulted) {
    log::debug() << console_symbols::check_mark() << " Explicit source desambiguation provided. Using that data"
                 << std::endl;
    return;
  }
  std::set<fs::path> roots;
  for (const auto& [key, info] : layout.files) roots.insert(info.include_roots.begin(), info.include_roots.end());
  log::debug() << console_symbols::check_mark() << " Include root paths deemed necessary:" << std::endl;
  for (const auto& root : roots) {
    if (ignore.is_ignored(root.native(), path_kind::directory)) {
      log::debug() << " - (ignored) \"" << root.string() << "\"" << std::endl;
    } else {
      log::debug() << " - \"" << root.string() << "\"" << std::endl;
      layout.sources.insert(root);
    }
  }
}

bool is_source_name(std::string_view name) {
  return scan_file_kind_of_name(name) == kuzo_scan_file_type::implementation && !name.ends_with(".html");
}

// Where a source that is no program goes: into the library when a source directory holds it, outside a test
// folder. A test's own sources go with the test programs: a case that registers itself from a file of its own is
// linked only when that file is, and a library member nothing refers to is not.
class library_membership {
 public:
  explicit library_membership(const std::set<fs::path>& sources)
      : sources_(sources), test_dirs_(std::set<fs::path>(tests_dir.begin(), tests_dir.end())) {}
  bool operator()(const kuzo_scan_file_info& file) const {
    return sources_.contain(file.relative_path) && !test_dirs_.contain(file.relative_path);
  }

 private:
  parent_dirs sources_;
  parent_dirs test_dirs_;
};

bool is_library_source(const kuzo_scan_file_info& file, const library_membership& in_library) {
  return file.kind == kuzo_scan_file_type::implementation && !file.has_main &&
         is_source_name(file_name_of(file.path)) && in_library(file);
}

// The sources, other than programs, compiled where another file includes them and not on their own: a library
// source that another library source includes (a generated table, the parts of a unity file), and any other
// source that some file includes (the cases a test runner includes). A library source that no other library
// source includes stays in the library, which the other programs need: tests/common.h may include ../lib.c to
// reach its static functions. Includes are resolved as the analysis resolves them, also when the source
// directories were given and the analysis resolved nothing.
std::set<const kuzo_scan_file_info*> sources_compiled_where_included(scan_map_t& files,
                                                                     const library_membership& in_library) {
  std::set<const kuzo_scan_file_info*> included;
  file_name_index_t sources;
  for (auto& entry : files)
    if (is_source_name(file_name_of(entry.second.path))) sources[file_name_of(entry.second.path)].push_back(&entry);
  if (sources.empty()) return included;
  for (const auto& [key, file] : files) {
    std::optional<bool> by_library_source;
    for (const auto& include : file.includes) {
      if (!is_source_name(file_name_of(include))) continue;
      const auto* source = resolve_include(sources, include, file);
      if (source == nullptr || source->has_main) continue;
      if (!by_library_source) by_library_source = is_library_source(file, in_library);
      if (*by_library_source || !in_library(*source)) included.insert(source);
    }
  }
  return included;
}
}  // namespace

void classify_cpps(const kuzoignore_t& ignore, project_layout_t& layout) {
  // Before the sources are sorted: a source in an include root belongs to the library like any other source of a
  // source directory (a vendored third/foo/foo.c beside the foo.h the project includes).
  add_include_roots(ignore, layout);
  const library_membership in_library(layout.sources);
  const auto included = sources_compiled_where_included(layout.files, in_library);
  const bool reporting = log::verbosity >= 2;
  for (auto& [key, info] : layout.files) {
    if (info.kind != kuzo_scan_file_type::implementation) continue;
    if (reporting) log::debug() << "[classify_cpps] " << info.relative_path << std::endl;
    if (info.has_main) {
      layout.programs[fs::path(parent_of(info.path))].push_back(executable_t{
          info.path, {}, valid_cmake_name(fs::path(info.relative_path).stem().string()), info.relative_path});
      continue;
    }
    if (file_name_of(info.path).ends_with(".html")) continue;  // a page is no library source
    if (included.contains(&info)) {
      if (reporting) log::debug() << "[classify_cpps] included by another file, not compiled on its own" << std::endl;
      continue;
    }
    auto& list = in_library(info) ? layout.library_sources : layout.outside_sources;
    // Files come in path order: each goes at the end, found without a search.
    list.emplace_hint(list.end(), info.path);
  }
  for (auto& [dir, programs] : layout.programs)
    for (auto& program : programs)
      if (is_name_duplicated(program.name, program.relative_path, layout.programs))
        program.name = transform_to_dir_relative_executable_name(program);
}

void link_related_cpp_together(const fs::path& canonical_project, path_set& sources, project_layout_t& layout,
                               bool outside_sources) {
  const bool reporting = log::verbosity >= 2;
  const parent_dirs source_dirs(layout.sources);
  // Directories that contain a source are its ancestors: the deepest of them comes last in path order.
  std::vector<std::pair<std::vector<executable_t>*, parent_dirs>> program_dirs;
  for (auto dir = layout.programs.rbegin(); dir != layout.programs.rend(); ++dir)
    program_dirs.emplace_back(&dir->second, parent_dirs({dir->first}));
  // Taken out of the list once the walk over it is done, instead of walking a copy of every path.
  std::vector<path_set::iterator> linked;
  for (auto at = sources.begin(); at != sources.end(); ++at) {
    const std::string& source = *at;
    if (reporting) log::debug() << "[link_related_cpp_together] analyzing" << source << std::endl;
    if (layout.programs.empty()) continue;
    if (!outside_sources) {
      const std::string relative = relative_text(source, canonical_project);
      const auto dir = parent_of(relative);
      if (source_dirs.contain(dir.empty() ? "." : dir)) continue;
    }
    for (auto& [programs, dir_itself] : program_dirs) {
      if (!dir_itself.contain(source)) continue;
      for (auto& program : *programs) {
        program.sources.insert(source);
        if (reporting)
          log::debug() << "[link_related_cpp_together] mapped " << source << " to "
                       << quoted_path(program.main_file.stem().string()) << std::endl;
      }
      linked.push_back(at);
      break;
    }
  }
  for (const auto& at : linked) sources.erase(at);
}

bool is_name_duplicated(const std::string& name, const fs::path& relative_path, const programs_by_dir_t& programs) {
  for (const auto& [dir, list] : programs)
    for (const auto& other : list)
      if (fs::path(other.relative_path) != relative_path && fs::path(other.relative_path).stem().string() == name)
        return true;
  return false;
}

std::string transform_to_dir_relative_executable_name(const executable_t& program) {
  const fs::path relative(program.relative_path);
  std::string name = (relative.parent_path() / relative.stem()).generic_string();
  for (char& c : name)
    if (c == '/') c = '-';
  return valid_cmake_name(name);
}

}  // namespace lacuret
