#include "convention/source_classification.hpp"

#include <vector>

#include "console/log.hpp"
#include "console/symbols.hpp"
#include "convention/build_settings.hpp"
#include "convention/cmake_text.hpp"
#include "deps/cmake_names.hpp"

namespace lacuret {
namespace fs = std::filesystem;

void classify_cpps(const kuzoignore_t& ignore, project_layout_t& layout) {
  const parent_dirs sources(layout.sources);
  const bool reporting = log::verbosity >= 2;
  for (auto& [key, info] : layout.files) {
    if (info.kind != kuzo_scan_file_type::implementation) continue;
    if (reporting) log::debug() << "[classify_cpps] " << info.relative_path << std::endl;
    if (info.has_main) {
      layout.programs[fs::path(parent_of(info.path))].push_back(executable_t{
          info.path, {}, valid_cmake_name(fs::path(info.relative_path).stem().string()), info.relative_path});
    } else if (!file_name_of(info.path).ends_with(".html")) {  // a page is no library source
      auto& list = sources.contain(info.relative_path) ? layout.library_sources : layout.outside_sources;
      // Files come in path order: each goes at the end, found without a search.
      list.emplace_hint(list.end(), info.path);
    }
  }
  for (auto& [dir, programs] : layout.programs)
    for (auto& program : programs)
      if (is_name_duplicated(program.name, program.relative_path, layout.programs))
        program.name = transform_to_dir_relative_executable_name(program);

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

// A directory that became an include root after the sources were sorted keeps its helpers with its programs:
// test/helper.cpp goes with test/main.cpp even when test/sub/ includes "helper.h".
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
