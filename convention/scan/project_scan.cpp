#include <malloc.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <thread>
#include <unordered_set>
#include <vector>

#include "console/log.hpp"
#include "console/spin_loader.hpp"
#include "console/symbols.hpp"
#include "console/termcolor.hpp"
#include "convention/scan/build_settings.hpp"
#include "convention/base/cmake_text.hpp"
#include "convention/scan/include_analysis.hpp"
#include "convention/scan/moved_files.hpp"
#include "convention/scan/project_scan.hpp"
#include "convention/scan/scan_cache.hpp"
#include "convention/scan/source_classification.hpp"
#include "convention/base/tree_walk.hpp"
#include "deps/cmake_names.hpp"
#include "qeb/file.hpp"
#include "qeb/paths.hpp"
#include "qeb/read_ahead.hpp"

namespace lacuret {
namespace fs = std::filesystem;

const std::vector<std::string> default_source_dirs = {"include", "inc", "src", "sources"};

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

// The last element alone: enough for an entry of a walk that enters no hidden directory.
bool is_hidden_name(std::string_view name) { return !name.empty() && name.front() == '.' && name != "."; }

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

// A source directory may be a link to a folder elsewhere: it is walked like the folder it leads to.
bool is_source_directory(const project_layout_t& layout, std::string_view relative) {
  for (const auto& source : layout.sources) {
    auto normal = source.lexically_normal().generic_string();
    while (!normal.empty() && normal.back() == '/') normal.pop_back();
    if (normal == relative) return true;
  }
  return false;
}

// Visits every entry below the canonical project directory with the matcher's answer for it. `visit` returns
// whether a directory is to be entered; everything below an ignored directory is ignored too, so such
// directories are not.
template <typename Visit>
void walk_project(const fs::path& canonical_project, const kuzoignore_t& ignore, const project_layout_t& layout,
                  Visit visit) {
  ignore.tree().walk(
      canonical_project,
      [&](const tree_entry& entry) {
        ignored_query ignored(ignore, entry.relative, entry.is_directory ? path_kind::directory : path_kind::file);
        return visit(entry, ignored);
      },
      [&](const tree_entry& link) {
        return is_source_directory(layout, link.relative) && !ignore.is_ignored(link.relative, path_kind::directory);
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
  walk_project(canonical_project, ignore, layout, [&](const tree_entry& entry, ignored_query& ignored) {
    // Nothing below a hidden path counts: a hidden directory is not entered, so only the entry's name can be.
    if (is_hidden_name(entry.name)) return false;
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
// rules, and the engine's own settings, which its kept answers key on too.
std::string scan_settings(const kuzoignore_t& ignore, const project_layout_t& layout) {
  std::string text = ignore.matcher_settings();
  for (const auto& rule : ignore.rules()) text += std::to_string(rule.size()) + ":" + rule + "\n";
  text += "sources\n";
  for (const auto& source : layout.sources) text += std::to_string(source.native().size()) + ":" + source.native() + "\n";
  return text;
}

// The scan cache, read on another thread while the tree is walked (at -v its lines would mix with the walk's, so
// it is read at once there).
class cache_loader {
 public:
  cache_loader(const std::optional<fs::path>& file, std::string settings, bool in_background) {
    if (!file) return;
    if (!in_background) {
      cache_.emplace(*file, settings);
      return;
    }
    thread_ = std::jthread([this, file = *file, settings = std::move(settings)] {
      try {
        cache_.emplace(file, settings);
      } catch (...) {
        failed_ = std::current_exception();
      }
    });
  }
  // Still being read: the matcher is asked about the files it does not hold once it is read.
  bool in_background() const { return thread_.joinable(); }
  // The cache once read; nothing without a cache file. Its errors come back here.
  std::optional<scan_cache>& wait() {
    if (thread_.joinable()) thread_.join();
    if (failed_) std::rethrow_exception(failed_);
    return cache_;
  }

 private:
  std::optional<scan_cache> cache_;
  std::exception_ptr failed_;
  std::jthread thread_;  // last, so that it ends before what it fills goes
};

// The source files the walk met, in walk order, their paths kept end to end in one text, each ended by a NUL: a
// walk of a large project allocates nothing per file.
struct met_files {
  struct file {
    std::size_t path;
    std::size_t relative;
    std::size_t end;
    bool ask_matcher;  // unless the cache holds it
  };
  std::vector<file> files;
  std::string paths;

  void add(const tree_entry& entry, bool ask_matcher) {
    const std::size_t start = paths.size();
    paths += entry.path;
    paths += '\0';
    files.push_back({start, start + (entry.path.size() - entry.relative.size()), paths.size() - 1, ask_matcher});
  }
  std::string_view path_of(const file& f) const { return std::string_view(paths).substr(f.path, f.end - f.path); }
  std::string_view relative_of(const file& f) const {
    return std::string_view(paths).substr(f.relative, f.end - f.relative);
  }
};

// One debug line for the top of each ignored subtree.
class ignored_reporter {
 public:
  void ignored(const tree_entry& entry) {
    const fs::path relative(entry.relative);
    if (begins_with_elements(relative, last_.lexically_normal())) return;
    log::debug() << "ignoring : " << entry.path << std::endl;
    last_ = relative;
  }

 private:
  fs::path last_ = ".";
};

// Walks the project for its source files. Ignored entries only matter for the debug lines; otherwise the matcher
// is asked about a file only when it could join the scan, and hidden directories are not walked. With the cache
// still loading, the matcher is not asked about the files that could join: the cache knows its answer for those
// it holds.
met_files list_source_files(const fs::path& canonical_project, const kuzoignore_t& ignore,
                            const project_layout_t& layout, bool cache_loading) {
  const bool reporting = log::verbosity > 1;
  ignored_reporter report;
  met_files met;
  walk_project(canonical_project, ignore, layout, [&](const tree_entry& entry, ignored_query& ignored) {
    // Hidden directories are entered only for the debug lines: otherwise only the entry's name can be hidden.
    const bool hidden = reporting ? is_hidden_path(entry.relative) : is_hidden_name(entry.name);
    if (hidden && !reporting) return false;
    const bool named_as_source = !hidden && scan_file_kind_of_name(entry.name) && !entry.is_directory;
    // Only a regular file is read: a FIFO would block the scan, a link to /dev/zero exhaust its memory.
    const bool candidate = named_as_source && entry.leads_to_regular_file();
    if (named_as_source && !candidate && !entry.leads_to_directory() && !ignored())
      qeb::file::note_not_regular(entry.path);
    if (!reporting && !candidate && !entry.is_directory) return true;
    // Asking the matcher costs more than the rest of a file's scan. A name said to be left out is only said so
    // when it is not ignored.
    const bool deferred = cache_loading && candidate && cmake_can_carry_name(entry.relative);
    if (!deferred && ignored()) {
      if (reporting) report.ignored(entry);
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
    met.add(entry, deferred);
    return true;
  });
  return met;
}

// Leaves out the files the matcher ignores, asking only about those the cache does not hold; gives what the cache
// holds for each file kept.
std::vector<const scan_cache::loaded_entry*> drop_ignored_files(met_files& met, const scan_cache* cache,
                                                                const kuzoignore_t& ignore) {
  std::vector<const scan_cache::loaded_entry*> loaded;
  loaded.reserve(met.files.size());
  std::size_t kept = 0;
  for (const auto& file : met.files) {
    const auto* entry = cache ? cache->entry_of(met.relative_of(file)) : nullptr;
    if (entry == nullptr && file.ask_matcher && ignore.is_ignored(met.relative_of(file), path_kind::file)) continue;
    met.files[kept++] = file;
    loaded.push_back(entry);
  }
  met.files.resize(kept);
  return loaded;
}

std::vector<const char*> paths_of_files(const met_files& met) {
  std::vector<const char*> paths;
  paths.reserve(met.files.size());
  for (const auto& file : met.files) paths.push_back(met.paths.c_str() + file.path);
  return paths;
}

// Each file with its stamp and whether the cache held it as it is now.
void note_stamps(project_layout_t& layout, const met_files& met,
                 const std::vector<const scan_cache::loaded_entry*>& loaded,
                 const std::vector<std::optional<file_stamp>>& stamps, bool cache_whole) {
  layout.stamped.reserve(met.files.size());
  // Room for every name first: the views of the names taken so far stay where they are.
  std::size_t names_size = 0;
  for (std::size_t i = 0; i < met.files.size(); ++i)
    if (stamps[i]) names_size += met.relative_of(met.files[i]).size() + 1;
  auto names = std::make_shared<std::string>();
  names->reserve(names_size);
  for (std::size_t i = 0; i < met.files.size(); ++i) {
    if (!stamps[i]) continue;
    // A file kept without a stamp, as changed just before the last scan, is known by its name alone: its stamp
    // differing is no change of its own, else every build after an edit would rebuild it again.
    const bool known_by_name = loaded[i] == nullptr || loaded[i]->second.stamp == file_stamp{};
    const auto cached = known_by_name                                       ? stamped_file::in_cache::no
                        : scan_cache::find(loaded[i], *stamps[i]) != nullptr ? stamped_file::in_cache::as_now
                                                                             : stamped_file::in_cache::other_stamp;
    const std::string_view relative = met.relative_of(met.files[i]);
    names->append(relative);
    auto& stamped = layout.stamped.emplace_back(
        stamped_file{std::string_view(*names).substr(names->size() - relative.size()), *stamps[i], cached});
    names->push_back('\0');
    if (loaded[i] != nullptr) {
      stamped.stamp_was = loaded[i]->second.stamp;
      stamped.content_was = loaded[i]->second.analysis.content;
    }
    stamped.new_file = cache_whole && loaded[i] == nullptr;
  }
  layout.stamped_names = std::move(names);
}

// The files the cache holds, and no other.
bool every_file_held(const scan_cache& cache, const std::vector<const scan_cache::loaded_entry*>& loaded) {
  return cache.loaded_facts() && cache.holds_exactly(loaded.size()) &&
         std::find(loaded.begin(), loaded.end(), nullptr) == loaded.end();
}

// What the cache says of one file of the scan map: its analysis when its stamp is the one kept, and what it needs
// to be kept again.
struct cached_state {
  const scan_cache::loaded_entry* loaded;
  file_stamp stamp;
};
struct remembered_file {
  const file_analysis* known;
  std::optional<cached_state> state;
};

// Fills the scan map in path order (the first file met under a path stays) and tells, in the same order, what the
// cache remembers of each file, or what was found reading it again; the paths of the files to read are added to
// `to_read`.
std::vector<remembered_file> fill_scan_map(project_layout_t& layout, const met_files& met, const scan_cache* cache,
                                           const std::vector<const scan_cache::loaded_entry*>& loaded,
                                           const std::vector<std::optional<file_stamp>>& stamps,
                                           const reread_files& reread, std::vector<std::string>& to_read) {
  // Each path beside its place in the walk, the place deciding between equal paths: the walk's order among them.
  std::vector<std::pair<std::string_view, std::size_t>> order(met.files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = {met.relative_of(met.files[i]), i};
  std::sort(order.begin(), order.end());
  std::vector<remembered_file> remembered;
  remembered.reserve(met.files.size());
  for (const auto& [relative, i] : order) {
    const std::size_t before = layout.files.size();
    const auto* added = kuzo_scan_file_info::add_source_file(layout.files, met.path_of(met.files[i]), relative);
    if (added == nullptr || layout.files.size() == before) continue;
    std::optional<cached_state> state;
    if (cache && stamps[i]) state = cached_state{loaded[i], *stamps[i]};
    const file_analysis* known = state ? scan_cache::find(state->loaded, state->stamp) : nullptr;
    if (known == nullptr) known = reread.analysis_of(i);
    remembered.push_back({known, state});
    if (known == nullptr) to_read.push_back(added->second.path);
  }
  return remembered;
}

// Applies to every file of the scan map its analysis, remembered or made from its text, and keeps it in the cache.
// Reading the files costs most of a scan: they are read ahead, a few at once, while earlier ones are analysed.
// Returns whether the cache kept every file: one without a stamp is left out and read again next time, so no
// memo may take this scan's files as the cache's.
bool analyse_files(project_layout_t& layout, const std::vector<remembered_file>& remembered,
                   std::vector<std::string> to_read, scan_cache* cache) {
  const auto by_file_name = layout.sources_defaulted ? index_by_file_name(layout.files) : file_name_index_t();
  // Every file to read was met by the walk as a regular file.
  qeb::file::read_ahead texts(std::move(to_read), 256, 3, qeb::file::largest_source_file, true);
  std::size_t file_index = 0;
  std::size_t read_index = 0;
  bool every_file_kept = true;
  for (auto& [key, info] : layout.files) {
    const auto& [known, state] = remembered[file_index++];
    if (known != nullptr) {
      info.apply_analysis(*known, by_file_name, layout.sources_defaulted);
      cache->keep(state->loaded, key, state->stamp, *known);
      continue;
    }
    if (log::verbosity >= 2)
      log::debug() << console_symbols::gear() << " Analyzing file: " << quoted_path(info.relative_path) << std::endl;
    const auto analysis = analyze_text(info.kind, info.path, texts.take(read_index++));
    info.apply_analysis(analysis, by_file_name, layout.sources_defaulted, false);
    if (state) cache->keep(state->loaded, key, state->stamp, analysis);
    every_file_kept = every_file_kept && state;
  }
  return every_file_kept;
}

// Brings the cache up to date with the files read again, each saying what it holds. The walk's lists go first and
// their memory back to the system (freed in the middle of the heap it would stay resident): the cache's new text
// takes their place, so that an edit needs no more memory than a no-op.
std::optional<scan_facts> keep_moved_files(scan_cache& cache, met_files& met,
                                           const std::vector<const scan_cache::loaded_entry*>& loaded,
                                           std::vector<std::optional<file_stamp>>& stamps, const reread_files& reread) {
  keep_files_as_met(cache, loaded, stamps, reread);
  met = met_files();
  stamps = std::vector<std::optional<file_stamp>>();
  ::malloc_trim(0);
  cache.save();
  return cache.saved_facts();
}

void collect_source_files(const fs::path& canonical_project, kuzoignore_t& ignore, project_layout_t& layout,
                          const std::optional<fs::path>& cache_file, const recipe_known_check& recipe_known) {
  ignore.commit_ignorerules_to_gitignore_engine();
  cache_loader loading(cache_file, cache_file ? scan_settings(ignore, layout) : std::string(),
                       log::verbosity <= 1);
  auto met = list_source_files(canonical_project, ignore, layout, loading.in_background());
  auto& cache = loading.wait();
  const auto loaded = drop_ignored_files(met, cache ? &*cache : nullptr, ignore);
  std::vector<std::optional<file_stamp>> stamps;
  reread_files reread;
  if (cache) {
    const auto paths = paths_of_files(met);
    stamps = stamps_of(paths);
    note_stamps(layout, met, loaded, stamps, cache->trusted());
    // Taken before any file is read again: without a recipe to keep there is nothing to compare with.
    if (recipe_known && every_file_held(*cache, loaded) && recipe_known(*cache->loaded_facts())) {
      reread = read_moved_files(paths, loaded, stamps);
      if (reread.facts_as_cached) {
        layout.unchanged = true;
        layout.files_read = reread.files.size();
        if (!reread.files.empty()) layout.facts = keep_moved_files(*cache, met, loaded, stamps, reread);
        return;
      }
    }
  }
  std::vector<std::string> to_read;
  const auto remembered = fill_scan_map(layout, met, cache ? &*cache : nullptr, loaded, stamps, reread, to_read);
  layout.files_read = to_read.size() + reread.files.size();
  const bool every_file_kept = analyse_files(layout, remembered, std::move(to_read), cache ? &*cache : nullptr);
  if (!cache) return;
  if (log::verbosity >= 2)
    log::debug() << "scan cache: " << layout.files_read << " of " << layout.files.size() << " files read"
                 << std::endl;
  cache->save();
  if (every_file_kept) layout.facts = cache->saved_facts();
}
}  // namespace

project_layout_t scan_project_layout(const fs::path& project, std::set<fs::path> sources,
                                     const std::optional<std::string>& org, const std::optional<std::string>& name,
                                     kuzoignore_t& ignore, const std::optional<fs::path>& cache_file,
                                     const recipe_known_check& recipe_known) {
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
  collect_source_files(canonical_project, ignore, layout, cache_file, recipe_known);
  if (!layout.unchanged) {
    classify_cpps(ignore, layout);
    link_related_cpp_together(canonical_project, layout.outside_sources, layout, true);
    link_related_cpp_together(canonical_project, layout.library_sources, layout, false);
  }
  // A scan that stopped at the file list asked none of the questions that follow it. The matcher is not asked
  // about a file the scan cache holds: its answer is not kept.
  std::unordered_set<std::string_view> held;
  ignore.save_answers(layout.unchanged, [&](std::string_view relative) {
    if (held.empty())
      for (const auto& file : layout.stamped) held.insert(file.relative);
    return !held.contains(relative);
  });

  spinner.stop("done.", false);
  return layout;
}

std::optional<std::string> use_cmake_marker(const fs::path& dir) {
  for (const char* marker : marker_files) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dir / marker, ec))) return marker;
  }
  return std::nullopt;
}
}  // namespace lacuret
