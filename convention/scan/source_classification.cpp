#include "convention/scan/source_classification.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "console/log.hpp"
#include "console/symbols.hpp"
#include "convention/scan/build_settings.hpp"
#include "convention/base/cmake_text.hpp"
#include "convention/scan/conditional_regions.hpp"
#include "convention/scan/include_analysis.hpp"
#include "deps/cmake_names.hpp"
#include "qeb/file.hpp"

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

// One include of a source by another file.
struct source_include {
  const kuzo_scan_file_info* includer;
  const std::string* include;
  kuzo_scan_file_info* source;
};

// The includes of sources other than programs, resolved as the analysis resolves them, also when the source
// directories were given and the analysis resolved nothing.
std::vector<source_include> includes_of_sources(scan_map_t& files) {
  std::vector<source_include> found;
  file_name_index_t sources;
  for (auto& entry : files)
    if (is_source_name(file_name_of(entry.second.path))) sources[file_name_of(entry.second.path)].push_back(&entry);
  if (sources.empty()) return found;
  for (const auto& [key, file] : files)
    for (const auto& include : file.includes) {
      if (!is_source_name(file_name_of(include))) continue;
      auto* source = resolve_include(sources, include, file);
      if (source != nullptr && !source->has_main) found.push_back({&file, &include, source});
    }
  return found;
}

std::string normal_path(const fs::path& p) { return p.lexically_normal().generic_string(); }

// Whether the includer's compile finds the source under the include text: beside the includer, or under a source
// directory, which every target of the project searches. When the directories were found rather than given, the
// one that makes it resolve joins them: "src/part.cc" included from vendor/lib/src/all.cc needs vendor/lib.
bool compile_finds(const source_include& found, const kuzoignore_t& ignore, project_layout_t& layout) {
  const std::string& include = *found.include;
  const std::string& target = found.source->relative_path;
  if (include.starts_with('/') ||
      normal_path(fs::path(std::string(parent_of(found.includer->relative_path))) / include) == target)
    return true;
  for (const auto& dir : layout.sources)
    if (normal_path(dir / include) == target) return true;
  if (!layout.sources_defaulted || include.starts_with('.') || !target.ends_with(include) ||
      (target.size() > include.size() && target[target.size() - include.size() - 1] != '/'))
    return false;
  const std::string root =
      target.size() == include.size() ? std::string(".") : target.substr(0, target.size() - include.size());
  if (root != "." && ignore.is_ignored(root, path_kind::directory)) return false;
  if (log::verbosity >= 2)
    log::debug() << " - \"" << root << "\" (where " << quoted_path(found.includer->relative_path) << " finds \""
                 << include << "\")" << std::endl;
  layout.sources.insert(root);
  return true;
}

// What the includes of sources leave to their includers, read from the texts of the few files concerned.
class include_reading {
 public:
  explicit include_reading(scan_map_t& files) : files_(files) {}

  // Whether the includer takes only part of the source (it defines a macro that hides the source's definitions),
  // so that the source is compiled on its own as well: hc.c defines CORE_COMMONDEFS_ONLY and includes core.c, whose
  // functions stand under #ifndef CORE_COMMONDEFS_ONLY.
  bool takes_part(const source_include& found) {
    const auto macros = macros_defined_before(text_of(*found.includer), *found.include);
    return !macros.empty() && hides_code_from_includer(text_of(*found.source), macros);
  }

  // Whether the includer's compile reads the include: not when it stands under a condition on a macro that neither
  // the includer nor a project header it includes defines (cli/xxhsum.c includes the other cli/ sources under
  // #ifdef XXH_INLINE_ALL, which only another build of it sets).
  bool reads(const source_include& found) {
    const std::string& text = text_of(*found.includer);
    const auto directives = directives_of(text);
    if (reads_under(directives, text.size(), *found.include, defines_of(text))) return true;
    std::vector<std::string> defined;
    std::set<const kuzo_scan_file_info*> seen;
    collect_defines(*found.includer, defined, seen);
    return reads_under(directives, text.size(), *found.include, defined);
  }

 private:
  static std::vector<std::string> defines_of(std::string_view text) {
    std::vector<std::string> defined;
    for (const auto& d : directives_of(text))
      if (d.name == "define") defined.emplace_back(macro_named(d.rest));
    return defined;
  }

  static bool reads_under(const std::vector<directive_line>& directives, std::size_t size, const std::string& include,
                          const std::vector<std::string>& defined) {
    const auto dead = never_compiled(directives, size, [&](std::string_view name) {
      const bool set = std::find(defined.begin(), defined.end(), name) != defined.end();
      return !set && is_project_macro(name) ? macro_state::undefined : macro_state::unknown;
    });
    bool named = false;
    for (const auto& d : directives) {
      if (d.name != "include" || d.rest.size() < 2) continue;
      const auto close = d.rest.find(d.rest.front() == '<' ? '>' : '"', 1);
      if (close == std::string_view::npos || d.rest.substr(1, close - 1) != include) continue;
      named = true;
      if (!in_regions(dead, d.start)) return true;
    }
    return !named;
  }

  void collect_defines(const kuzo_scan_file_info& file, std::vector<std::string>& defined,
                       std::set<const kuzo_scan_file_info*>& seen) {
    if (!seen.insert(&file).second) return;
    const auto more = defines_of(text_of(file));
    defined.insert(defined.end(), more.begin(), more.end());
    if (by_name_.empty()) by_name_ = index_by_file_name(files_);
    for (const auto& include : file.includes) {
      const auto* header = resolve_include(by_name_, include, file);
      if (header != nullptr && header->kind == kuzo_scan_file_type::header) collect_defines(*header, defined, seen);
    }
  }

  const std::string& text_of(const kuzo_scan_file_info& file) {
    auto known = texts_.find(&file);
    if (known == texts_.end()) known = texts_.emplace(&file, qeb::file::to_string(file.path)).first;
    return known->second;
  }

  scan_map_t& files_;
  file_name_index_t by_name_;
  std::map<const kuzo_scan_file_info*, std::string> texts_;
};

// The sources, other than programs, compiled where another file includes them and not on their own: a library
// source that another library source includes (a generated table, the parts of a unity file), and any other
// source that some file includes (the cases a test runner includes). A library source that no other library
// source includes stays in the library, which the other programs need: tests/common.h may include ../lib.c to
// reach its static functions. A source stays a unit of its own too when its includer would not find it, reads
// the include only under a condition nothing sets, or takes only part of it.
std::set<const kuzo_scan_file_info*> sources_compiled_where_included(
    const std::vector<source_include>& includes, const std::set<const source_include*>& read_and_found,
    include_reading& reading, const library_membership& in_library) {
  std::set<const kuzo_scan_file_info*> included;
  std::set<const kuzo_scan_file_info*> whole_units;
  for (const auto& found : includes) {
    if (!read_and_found.contains(&found) || whole_units.contains(found.source)) continue;
    if (reading.takes_part(found)) {
      if (log::verbosity >= 2)
        log::debug() << "[classify_cpps] " << quoted_path(found.source->relative_path) << " is compiled on its own: "
                     << quoted_path(found.includer->relative_path) << " includes only part of it" << std::endl;
      whole_units.insert(found.source);
      included.erase(found.source);
      continue;
    }
    if (is_library_source(*found.includer, in_library) || !in_library(*found.source)) included.insert(found.source);
  }
  return included;
}

// The sources whose compile takes a main from a header they include, directly or through other headers: the
// cases of a test folder whose harness header defines main make a test program.
std::set<const kuzo_scan_file_info*> mains_from_headers(scan_map_t& files) {
  std::set<const kuzo_scan_file_info*> programs;
  const bool any = std::any_of(files.begin(), files.end(), [](const auto& entry) {
    return entry.second.kind == kuzo_scan_file_type::header && entry.second.has_main;
  });
  if (!any) return programs;
  const auto by_name = index_by_file_name(files);
  std::map<const kuzo_scan_file_info*, bool> reaches;  // false while being looked at: an include cycle ends there
  const std::function<bool(const kuzo_scan_file_info&)> reaches_main = [&](const kuzo_scan_file_info& file) {
    for (const auto& include : file.includes) {
      const auto* header = resolve_include(by_name, include, file);
      if (header == nullptr || header->kind != kuzo_scan_file_type::header) continue;
      const auto known = reaches.find(header);
      if (known != reaches.end()) {
        if (known->second) return true;
        continue;
      }
      reaches[header] = false;
      if (header->has_main || reaches_main(*header)) return reaches[header] = true;
    }
    return false;
  };
  for (const auto& [key, file] : files)
    if (file.kind == kuzo_scan_file_type::implementation && !file.has_main && is_source_name(file_name_of(file.path)) &&
        reaches_main(file))
      programs.insert(&file);
  return programs;
}
}  // namespace

void classify_cpps(const kuzoignore_t& ignore, project_layout_t& layout) {
  // Before the sources are sorted: a source in an include root belongs to the library like any other source of a
  // source directory (a vendored third/foo/foo.c beside the foo.h the project includes).
  add_include_roots(ignore, layout);
  const auto includes = includes_of_sources(layout.files);
  // Also before the sources are sorted: the folders from which unity files find their parts join the others.
  include_reading reading(layout.files);
  std::set<const source_include*> read_and_found;
  for (const auto& found : includes)
    if (reading.reads(found) && compile_finds(found, ignore, layout)) read_and_found.insert(&found);
  const library_membership in_library(layout.sources);
  const auto included = sources_compiled_where_included(includes, read_and_found, reading, in_library);
  const auto main_from_header = mains_from_headers(layout.files);
  const bool reporting = log::verbosity >= 2;
  for (auto& [key, info] : layout.files) {
    if (info.kind != kuzo_scan_file_type::implementation) continue;
    if (reporting) log::debug() << "[classify_cpps] " << info.relative_path << std::endl;
    if (info.has_main || main_from_header.contains(&info)) {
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

namespace {
// The test folder (test/, examples/, ...) at the top of a project-relative path; empty outside one.
std::string_view test_folder_of(std::string_view relative) {
  const auto top = relative.substr(0, relative.find('/'));
  if (top.size() == relative.size()) return {};
  return std::find(tests_dir.begin(), tests_dir.end(), top) != tests_dir.end() ? top : std::string_view();
}

bool is_below(std::string_view dir, std::string_view path) {
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}
}  // namespace

void link_related_cpp_together(const fs::path& canonical_project, path_set& sources, project_layout_t& layout,
                               bool outside_sources) {
  const bool reporting = log::verbosity >= 2;
  const parent_dirs source_dirs(layout.sources);
  // Directories that contain a source are its ancestors: the deepest of them comes last in path order.
  std::vector<std::pair<std::vector<executable_t>*, parent_dirs>> program_dirs;
  for (auto dir = layout.programs.rbegin(); dir != layout.programs.rend(); ++dir)
    program_dirs.emplace_back(&dir->second, parent_dirs({dir->first}));
  const auto link = [&](const std::string& source, std::vector<executable_t>& programs) {
    for (auto& program : programs) {
      program.sources.insert(source);
      if (reporting)
        log::debug() << "[link_related_cpp_together] mapped " << source << " to "
                     << quoted_path(program.main_file.stem().string()) << std::endl;
    }
  };
  // Taken out of the list once the walk over it is done, instead of walking a copy of every path.
  std::vector<path_set::iterator> linked;
  for (auto at = sources.begin(); at != sources.end(); ++at) {
    const std::string& source = *at;
    if (reporting) log::debug() << "[link_related_cpp_together] analyzing" << source << std::endl;
    if (layout.programs.empty()) continue;
    const std::string relative = relative_text(source, canonical_project);
    if (!outside_sources) {
      const auto dir = parent_of(relative);
      if (source_dirs.contain(dir.empty() ? "." : dir)) continue;
    }
    // A test folder's helper goes to programs of that folder only, never to one above it that is no test.
    const auto test_folder = test_folder_of(relative);
    bool done = false;
    for (auto& [programs, dir_itself] : program_dirs) {
      if (!dir_itself.contain(source)) continue;
      if (!test_folder.empty() && test_folder_of(programs->front().relative_path) != test_folder) break;
      link(source, *programs);
      done = true;
      break;
    }
    // Without a program beside or above it, a test folder's helper goes to the programs below the nearest folder
    // that holds some: tests/helpers.cpp to tests/unit/a_test.cpp, examples/common/util.cpp to examples/a/main.cpp.
    for (auto folder = parent_of(relative); !done && !test_folder.empty() && !folder.empty();
         folder = parent_of(folder)) {
      const std::string below = (canonical_project / std::string(folder)).native();
      for (auto& [dir, programs] : layout.programs)
        if (is_below(below, dir.native())) {
          link(source, programs);
          done = true;
        }
      if (folder == test_folder) break;
    }
    if (done) linked.push_back(at);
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
