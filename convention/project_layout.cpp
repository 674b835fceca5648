#include "convention/project_layout.hpp"

#include <iostream>
#include <exception>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "console/log.hpp"
#include "console/spin_loader.hpp"
#include "console/symbols.hpp"
#include "console/termcolor.hpp"
#include "convention/build_settings.hpp"
#include "convention/captured_output.hpp"
#include "convention/cmake_text.hpp"
#include "convention/include_analysis.hpp"
#include "convention/project_recipe.hpp"
#include "convention/recipe_memo.hpp"
#include "convention/scan_cache.hpp"
#include "convention/tree_walk.hpp"
#include "deps/cmake_names.hpp"
#include "distro/distro.hpp"
#include "qeb/file.hpp"
#include "qeb/paths.hpp"
#include "qeb/read_ahead.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
const char* const marker_files[] = {"use-cmake.qvvk", "use-cmake.kuzo"};

// Some element starts with a dot and is not "." itself (.git, .., .cache/x).
bool is_hidden_path(std::string_view relative) {
  for (std::size_t start = 0; start <= relative.size();) {
    auto end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const auto element = relative.substr(start, end - start);
    if (!element.empty() && element.front() == '.' && element != ".") return true;
    start = end + 1;
  }
  return false;
}

bool begins_with_elements(const fs::path& p, const fs::path& prefix) {
  auto inside = p.begin();
  for (const auto& element : prefix) {
    if (inside == p.end() || *inside != element) return false;
    ++inside;
  }
  return true;
}

bool is_marker_file(std::string_view name) { return name == marker_files[0] || name == marker_files[1]; }

// Whether the matcher ignores one entry, asked on first use only: most entries never need the answer.
class ignored_query {
 public:
  ignored_query(const kuzoignore_t& ignore, std::string_view relative, path_kind kind)
      : ignore_(ignore), relative_(relative), kind_(kind) {}
  bool operator()() {
    if (!asked_) answer_ = ignore_.is_ignored(relative_, kind_);
    asked_ = true;
    return answer_;
  }

 private:
  const kuzoignore_t& ignore_;
  std::string_view relative_;
  path_kind kind_;
  bool asked_ = false;
  bool answer_ = false;
};

// Visits every entry below the canonical project directory with the matcher's answer for it. `visit` returns
// whether a directory is to be entered; everything below an ignored directory is ignored too, so such
// directories are not.
template <typename Visit>
void walk_project(const fs::path& canonical_project, const kuzoignore_t& ignore, Visit visit) {
  ignore.tree().walk(canonical_project, [&](const tree_entry& entry) {
    ignored_query ignored(ignore, entry.relative, entry.is_directory ? path_kind::directory : path_kind::file);
    return visit(entry, ignored);
  });
}

void default_sources(const fs::path& project, project_layout_t& layout) {
  layout.sources_defaulted = layout.sources.empty();
  if (!layout.sources_defaulted) return;
  for (const auto& name : default_source_dirs) {
    std::error_code ec;
    if (fs::is_directory(project / name, ec)) layout.sources.insert(name);
  }
  if (layout.sources.empty()) layout.sources.insert(".");
}

// Directories holding a use-cmake marker are built with their own CMake files: they leave the scan.
void find_use_cmake_dirs(const fs::path& canonical_project, kuzoignore_t& ignore, project_layout_t& layout) {
  ignore.commit_ignorerules_to_gitignore_engine();
  walk_project(canonical_project, ignore, [&](const tree_entry& entry, ignored_query& ignored) {
    // Nothing below a hidden path counts.
    if (is_hidden_path(entry.relative)) return false;
    if (is_marker_file(entry.name) && !ignored()) {
      const auto dir = fs::path(entry.relative).parent_path();
      // Anchored, so a marker in lib/ leaves src/lib alone; a marker in the project itself adds a blank rule.
      ignore.rules().insert(ignore.rules().begin(), dir.empty() ? std::string() : "/" + dir.generic_string());
      ignore.ignored_dirs.insert(ignore.ignored_dirs.begin(), dir);
      layout.marker_dirs.insert(dir);
    }
    return !entry.is_directory || !ignored();
  });
}

// Everything besides the files themselves that decides what the scan records, and whether a file is ignored: the
// rules, and the exclude file of the engine's scratch repository, the only file its matcher reads (being bare, it
// reads no ignore file of the work tree).
std::string scan_settings(const fs::path& canonical_project, const kuzoignore_t& ignore,
                          const project_layout_t& layout) {
  std::error_condition unreadable;
  std::string text = qeb::file::to_string(
      (get_build_base_dir(canonical_project) / ".kuzostore" / "info" / "exclude").string(), unreadable);
  text = std::to_string(text.size()) + ":" + text + "\n";
  for (const auto& rule : ignore.rules()) text += std::to_string(rule.size()) + ":" + rule + "\n";
  text += "sources\n";
  for (const auto& source : layout.sources) text += std::to_string(source.native().size()) + ":" + source.native() + "\n";
  return text;
}

void collect_source_files(const fs::path& canonical_project, kuzoignore_t& ignore, project_layout_t& layout,
                          const std::optional<fs::path>& cache_file, const unchanged_files_check& unchanged) {
  ignore.commit_ignorerules_to_gitignore_engine();
  // Ignored entries only matter for the debug lines; otherwise the matcher is asked about a file only when it
  // could join the scan, and hidden directories are not walked.
  const bool reporting = log::verbosity > 1;
  // The cache is read on another thread while the tree is walked (at -v its lines would mix with the walk's):
  // the matcher is asked about the files it does not hold once it is read.
  std::optional<scan_cache> cache;
  std::exception_ptr unloaded;
  std::jthread loader;
  if (cache_file) {
    auto settings = scan_settings(canonical_project, ignore, layout);
    if (reporting) {
      cache.emplace(*cache_file, settings);
    } else {
      loader = std::jthread([&cache, &unloaded, &file = *cache_file, settings = std::move(settings)] {
        try {
          cache.emplace(file, settings);
        } catch (...) {
          unloaded = std::current_exception();
        }
      });
    }
  }
  const bool deferring = loader.joinable();

  // The files met, in walk order, their paths kept end to end in one text, each ended by a NUL.
  struct met_file {
    std::size_t path;
    std::size_t relative;
    std::size_t end;
    bool ask_matcher;  // unless the cache holds it
  };
  std::vector<met_file> met;
  std::string met_paths;
  fs::path last = ".";
  walk_project(canonical_project, ignore, [&](const tree_entry& entry, ignored_query& ignored) {
    const bool hidden = is_hidden_path(entry.relative);
    if (hidden && !reporting) return false;
    const bool named_as_source = !hidden && scan_file_kind_of_name(entry.name) && !entry.is_directory;
    // Only a regular file is read: a FIFO would block the scan, a link to /dev/zero exhaust its memory.
    const bool candidate = named_as_source && entry.leads_to_regular_file();
    if (named_as_source && !candidate && !entry.leads_to_directory() && !ignored())
      qeb::file::note_not_regular(entry.path);
    if (!reporting && !candidate && !entry.is_directory) return true;
    // Asking the matcher costs more than the rest of a file's scan; the cache knows its answer for the files it
    // holds. A name said to be left out is only said so when it is not ignored.
    const bool deferred = deferring && candidate && cmake_can_carry_name(entry.relative);
    if (!deferred && ignored()) {
      if (reporting) {
        const fs::path relative(entry.relative);
        if (!begins_with_elements(relative, last.lexically_normal())) {
          log::debug() << "ignoring : " << entry.path << std::endl;
          last = relative;
        }
      }
      return false;
    }
    if (!candidate) return true;
    // A path no recipe can carry would break the configure or be read as CMake code: left out, and said so.
    if (!deferred && !cmake_can_carry_name(entry.relative)) {
      log::info() << "Left out " << quoted_path(printable_name(entry.relative))
                  << ": a name with a line break, a backslash, \"${\", \"$<\" or \"$NAME{\" cannot go into a recipe."
                  << std::endl;
      return true;
    }
    const std::size_t start = met_paths.size();
    met_paths += entry.path;
    met_paths += '\0';
    met.push_back({start, start + (entry.path.size() - entry.relative.size()), met_paths.size() - 1, deferred});
    return true;
  });
  if (loader.joinable()) loader.join();
  if (unloaded) std::rethrow_exception(unloaded);
  const auto relative_of = [&](const met_file& file) {
    return std::string_view(met_paths).substr(file.relative, file.end - file.relative);
  };

  // What the cache holds for each file, and the files the matcher ignores left out.
  std::vector<const scan_cache::loaded_entry*> loaded;
  loaded.reserve(met.size());
  std::size_t kept = 0;
  for (const auto& file : met) {
    const auto* entry = cache ? cache->entry_of(relative_of(file)) : nullptr;
    if (entry == nullptr && file.ask_matcher && ignore.is_ignored(relative_of(file), path_kind::file)) continue;
    met[kept++] = file;
    loaded.push_back(entry);
  }
  met.resize(kept);
  // Taken after the walk, several at once.
  std::vector<std::optional<file_stamp>> stamps;
  if (cache) {
    std::vector<const char*> stamped_paths;
    stamped_paths.reserve(met.size());
    for (const auto& file : met) stamped_paths.push_back(met_paths.c_str() + file.path);
    stamps = stamps_of(stamped_paths);
    // Every file met as the cache holds it, and no other: what follows would infer what it inferred last time.
    bool as_cached = unchanged && cache->loaded_stamp() && cache->holds_exactly(met.size());
    for (std::size_t i = 0; as_cached && i < met.size(); ++i)
      as_cached = stamps[i] && scan_cache::find(loaded[i], *stamps[i]) != nullptr;
    if (as_cached && unchanged(*cache->loaded_stamp())) {
      layout.unchanged = true;
      return;
    }
  }

  // The scan map in path order; the first file met under a path stays. Files the cache knows unchanged keep
  // their analysis; the others are read.
  std::vector<std::size_t> order(met.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return relative_of(met[a]) < relative_of(met[b]); });
  struct cached_file {
    const scan_cache::loaded_entry* loaded;
    file_stamp stamp;
  };
  std::vector<std::pair<const file_analysis*, std::optional<cached_file>>> remembered;
  std::vector<std::string> paths;
  remembered.reserve(met.size());
  for (const std::size_t i : order) {
    const std::size_t before = layout.files.size();
    const auto* added = kuzo_scan_file_info::add_source_file(
        layout.files, std::string_view(met_paths).substr(met[i].path, met[i].end - met[i].path), relative_of(met[i]));
    if (added == nullptr || layout.files.size() == before) continue;
    std::optional<cached_file> state;
    if (cache && stamps[i]) state = cached_file{loaded[i], *stamps[i]};
    const file_analysis* known = state ? scan_cache::find(state->loaded, state->stamp) : nullptr;
    remembered.emplace_back(known, state);
    if (known == nullptr) paths.push_back(added->second.path);
  }
  layout.files_read = paths.size();

  const auto by_file_name = layout.sources_defaulted ? index_by_file_name(layout.files) : file_name_index_t();
  // Reading the files costs most of a scan: they are read ahead, a few at once, while earlier ones are analysed.
  qeb::file::read_ahead texts(std::move(paths), 256, 3);
  std::size_t file_index = 0;
  std::size_t read_index = 0;
  // A file left out of the cache (just written, or without a stamp) is read again next time: no memo may take
  // this scan's files as the cache's.
  bool every_file_kept = true;
  for (auto& file : layout.files) {
    auto& [key, info] = file;
    const auto& [known, state] = remembered[file_index++];
    if (known != nullptr) {
      info.apply_analysis(*known, by_file_name, layout.sources_defaulted);
      every_file_kept = cache->keep(state->loaded, key, state->stamp, *known) && every_file_kept;
      continue;
    }
    if (log::verbosity >= 2)
      log::debug() << console_symbols::gear() << " Analyzing file: " << quoted_path(info.relative_path) << std::endl;
    const auto analysis = analyze_text(info.kind, info.path, texts.take(read_index++));
    info.apply_analysis(analysis, by_file_name, layout.sources_defaulted, false);
    every_file_kept = state && cache->keep(state->loaded, key, state->stamp, analysis) && every_file_kept;
  }
  if (log::verbosity >= 2 && cache)
    log::debug() << "scan cache: " << layout.files_read << " of " << layout.files.size() << " files read"
                 << std::endl;
  if (cache) {
    cache->save();
    if (every_file_kept) layout.cache_stamp = cache->saved_stamp();
  }
}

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

// Sources outside the source directories belong to the programs of the nearest directory that contains them:
// a helper in tools/ goes with tools/gen.cpp, not with a program of the project directory. A directory that became
// an include root after the sources were sorted keeps its helpers with its programs: test/helper.cpp goes with
// test/main.cpp even when test/sub/ includes "helper.h".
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
}  // namespace

const std::vector<std::string> default_source_dirs = {"include", "inc", "src", "sources"};

std::optional<std::string> use_cmake_marker(const fs::path& dir) {
  for (const char* marker : marker_files) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dir / marker, ec))) return marker;
  }
  return std::nullopt;
}

fs::path scan_cache_file(const fs::path& project, const std::string& target, bool remote) {
  return get_target_dir(project, target, remote) / ".scan-cache";
}

fs::path ignore_answers_file(const fs::path& project, const std::string& target, bool remote) {
  return get_target_dir(project, target, remote) / ".ignore-answers";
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

project_layout_t scan_project_layout(const fs::path& project, std::set<fs::path> sources,
                                     const std::optional<std::string>& org, const std::optional<std::string>& name,
                                     kuzoignore_t& ignore, const std::optional<fs::path>& cache_file,
                                     const unchanged_files_check& unchanged) {
  const auto canonical_project = fs::canonical(project);
  project_layout_t layout;
  // CMake takes names without blanks and keeps some for itself: "My Proj" builds as My_Proj.
  layout.org = valid_cmake_name(org ? *org : canonical_project.stem().string());
  layout.name = cmake_library_name(name ? *name : layout.org);
  layout.sources = std::move(sources);
  default_sources(project, layout);

  // The animation would garble the debug lines, so it is hidden exactly when they show.
  std::ostream& status = log::verbosity >= 2 ? log::nowhere_sink() : std::cout;
  status << termcolor::reset << termcolor::yellow;
  cli_widgets::spin_loader spinner(status);
  spinner.launch();

  find_use_cmake_dirs(canonical_project, ignore, layout);
  collect_source_files(canonical_project, ignore, layout, cache_file, unchanged);
  if (!layout.unchanged) {
    classify_cpps(ignore, layout);
    link_related_cpp_together(canonical_project, layout.outside_sources, layout, true);
    link_related_cpp_together(canonical_project, layout.library_sources, layout, false);
  }
  // A scan that stopped at the file list asked none of the questions that follow it.
  ignore.save_answers(layout.unchanged);

  spinner.stop("done.", false);
  return layout;
}

void infer_project_layout(const fs::path& project, std::set<fs::path> sources, const std::string& target, bool remote,
                          std::optional<std::string> org, std::optional<std::string> name, repo_deps deps,
                          kuzoignore_t& ignore) {
  // At -v the scan and the generation tell what they do file by file: they run whole.
  const bool remembered = log::verbosity < 2;
  std::optional<recipe_memo> memo;
  // Made once the scan has added the directories of use-cmake markers to the ignored ones. Without a hunter tool
  // there is no recipe to remember: the build goes the whole way and the generation tells why.
  const auto open_memo = [&]() -> const recipe_memo* {
    if (!memo && distro::tool_from_name("hunter"))
      memo.emplace(recipe_memo_file(project, target, remote),
                   recipe_inputs(project, target, remote, sources, org, name, deps, ignore.ignored_dirs,
                                 distro::target_dir_from_tool("hunter")));
    return memo ? &*memo : nullptr;
  };
  std::optional<std::string> printed;
  const auto layout = scan_project_layout(project, sources, org, name, ignore,
                                          scan_cache_file(project, target, remote), [&](const file_stamp& cache) {
                                            const auto* known = remembered ? open_memo() : nullptr;
                                            if (known != nullptr) printed = known->printed_for(cache);
                                            return printed.has_value();
                                          });
  if (layout.unchanged) {
    std::cout << *printed << std::flush;
    return;
  }
  // Its inputs are taken before the recipe is made from them: one changed meanwhile is seen next time.
  const auto* known = remembered && layout.cache_stamp ? open_memo() : nullptr;
  std::vector<fs::path> recipe_files;
  {
    const captured_output captured;
    print_convention_summary(layout, fs::canonical(project), ignore);
    print_sources_compiled_nowhere(layout, fs::canonical(project));
    recipe_files = generate_project_recipe(project, target, remote, layout, deps, ignore.ignored_dirs,
                                           distro::target_dir_from_tool("hunter"));
    printed = captured.text();
  }
  if (known != nullptr) known->save(*layout.cache_stamp, recipe_files, *printed);
}
}  // namespace lacuret
