#include "convention/building/stale_outputs.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "console/log.hpp"
#include "convention/base/cache_text.hpp"
#include "convention/base/cmake_text.hpp"
#include "convention/building/ninja_deps_log.hpp"
#include "convention/scan/include_analysis.hpp"
#include "deps/installed_files.hpp"
#include "qeb/file.hpp"
#include "qeb/file_clock.hpp"
#include "qeb/owned_folder.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
const char* const looked_at_file = ".sources-looked-at";
const std::string looked_at_header = "kuzo sources looked at 1\n";

std::optional<std::int64_t> modification_time(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return std::nullopt;
  return qeb::file::nanoseconds(status.st_mtim);
}

bool is_there(const fs::path& file) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(file, ec));
}

// The latest time an output of the last build in build_dir can have: Ninja writes its log after each step it
// ran. Nothing when nothing was built there yet; with another generator no bound is known.
std::optional<std::int64_t> last_build_time(const fs::path& build_dir) {
  if (is_there(build_dir / "build.ninja")) return modification_time(build_dir / ".ninja_log");
  if (is_there(build_dir / "CMakeCache.txt")) return INT64_MAX;
  return std::nullopt;
}

// A new file `added` (project-relative) is what the include text `include` written in `includer` now finds first
// where the compiler looks: beside the includer, or in a source folder, each include folder of the recipe.
bool may_now_find(std::string_view added, std::string_view include, std::string_view includer,
                  const std::set<fs::path>& include_dirs) {
  if (added == includer) return false;
  const auto found_in = [&](const fs::path& dir) {
    return (dir / fs::path(include)).lexically_normal().generic_string() == added;
  };
  if (found_in(fs::path(parent_of(includer)))) return true;
  return std::any_of(include_dirs.begin(), include_dirs.end(), found_in);
}

// The digest of a file's content as the scan takes it; nothing when it cannot be read.
std::optional<std::uint64_t> content_of(const std::string& file) {
  std::error_condition unreadable;
  const std::string text = qeb::file::to_string(file, unreadable);
  if (unreadable) return std::nullopt;
  text_digest digest;
  digest.add(text);
  return digest.value();
}

class stale_list {
 public:
  void add(const std::string& source, const char* why) {
    if (!seen_.insert(source).second) return;
    if (log::verbosity >= 2) log::debug() << "to build again from " << quoted_path(source) << ": " << why << std::endl;
    sources_.push_back(source);
  }
  std::vector<std::string> take() { return std::move(sources_); }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<std::string> sources_;
};

// The file a dependency line names, absolute and without "." or "..": Ninja and the compiler write paths as
// they met them.
std::string absolute_normal(const fs::path& build_dir, std::string_view named) {
  fs::path p(named);
  if (p.is_relative()) p = build_dir / p;
  return p.lexically_normal().string();
}

// The dependency log and the folder's contents may come with a cloned repository: only the build folder's own
// outputs are removed, reached through descriptors from it by plain names, so that no link on the way, even one
// put there meanwhile, leads the removal out of it.
bool remove_output(const fs::path& build_dir, const fs::path& named, const std::string& source) {
  const fs::path relative = named.is_absolute() ? named.lexically_relative(build_dir) : named;
  if (!qeb::file::owned_folder(build_dir).remove(relative.string())) return false;
  const auto output = build_dir / relative;
  if (log::verbosity >= 2)
    log::debug() << "removed " << quoted_path(output.string()) << ", built from " << quoted_path(source) << std::endl;
  return true;
}

std::size_t remove_ninja_outputs(const fs::path& build_dir, const std::optional<ninja_deps_log>& deps,
                                 const std::string& why, const std::unordered_set<std::string>& sources) {
  if (!deps) {
    // Without its log nothing tells which outputs are stale: all of them are, as after a change of compiler.
    log::info() << "Cannot read the dependency log of " << quoted_path(build_dir.string()) << " (" << why
                << "): building everything again." << std::endl;
    const qeb::file::owned_folder build(build_dir);
    build.remove(".ninja_log");
    build.remove(".ninja_deps");
    return 0;
  }
  std::size_t removed = 0;
  // Each file's name made absolute once: a large build's log names a header for every object including it.
  std::vector<const std::string*> source_of(deps->paths.size(), nullptr);
  for (std::size_t i = 0; i < deps->paths.size(); ++i)
    if (const auto found = sources.find(absolute_normal(build_dir, deps->paths[i])); found != sources.end())
      source_of[i] = &*found;
  for (const auto& [output, inputs] : deps->inputs_by_output)
    for (const auto input : inputs)
      if (source_of[input] != nullptr) {
        if (remove_output(build_dir, deps->paths[output], *source_of[input])) ++removed;
        break;
      }
  return removed;
}

// The files a make-style dependency file names after its first colon; escaped blanks are part of a name.
std::vector<std::string> depfile_names(const std::string& text) {
  std::vector<std::string> names;
  const auto colon = text.find(": ");
  if (colon == std::string::npos) return names;
  std::string name;
  for (std::size_t i = colon + 1; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\\')) {
      name += text[++i];
    } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      continue;
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!name.empty() && name.back() != ':') names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

// Objects of other generators: each with the dependency file the compiler wrote beside it, if any.
std::size_t remove_objects(const fs::path& build_dir, const std::unordered_set<std::string>& sources) {
  std::size_t removed = 0;
  std::error_code ec;
  std::vector<fs::path> objects;
  for (fs::recursive_directory_iterator it(build_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& p = it->path();
    if ((p.extension() == ".o" || p.extension() == ".obj") && it->is_regular_file(ec)) objects.push_back(p);
  }
  for (const auto& object : objects) {
    std::error_condition unreadable;
    const std::string depfile =
        qeb::file::to_string(object.string() + ".d", unreadable, qeb::file::links::refused);
    std::string source = "a changed source (it names none of its own)";
    if (!unreadable) {
      const auto names = depfile_names(depfile);
      const auto found = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
        return sources.count(absolute_normal(build_dir, n)) > 0;
      });
      if (found == names.end()) continue;
      source = absolute_normal(build_dir, *found);
    }
    if (remove_output(build_dir, object.lexically_relative(build_dir), source)) ++removed;
  }
  return removed;
}
}  // namespace

std::optional<std::int64_t> sources_looked_at_since(const fs::path& target_dir) {
  std::error_condition unreadable;
  const std::string text =
      qeb::file::to_string((target_dir / looked_at_file).string(), unreadable, qeb::file::links::refused);
  if (unreadable == std::errc::no_such_file_or_directory) return std::nullopt;
  cache_text_reader in(text);
  std::int64_t since = 0;
  // A record a crash cut short says nothing of when the sources were last looked at: every file may have changed
  // since.
  if (unreadable || !in.literal(looked_at_header) || !in.number(since, '\n') || !in.at_end()) return 0;
  return since;
}

void remember_sources_looked_at(const fs::path& target_dir, std::int64_t since) {
  // Not waited for on the disk, as every build writes it: a crash leaves the record before, which is older and so
  // says more files changed, or a damaged one, which says all did.
  write_cache_file(target_dir / looked_at_file, looked_at_header + std::to_string(since) + "\n", "record", false);
}

std::vector<std::string> sources_with_stale_outputs(const project_layout_t& layout, const fs::path& canonical_project,
                                                    std::optional<std::int64_t> since, const fs::path& build_dir) {
  const auto last_build = last_build_time(build_dir);
  if (!last_build) return {};
  const auto absolute = [&](std::string_view relative) { return (canonical_project / relative).string(); };
  stale_list stale;
  std::unordered_map<std::string_view, std::vector<std::string_view>> added_by_name;
  for (const auto& file : layout.stamped) {
    using in_cache = stamped_file::in_cache;
    bool changed = file.cached == in_cache::other_stamp || (since && file.stamp.ctime_ns >= *since);
    // A link pointed elsewhere keeps the status of the file it leads to: its own tells.
    if (!changed && since && file.cached == in_cache::no) {
      struct stat link {};
      changed = ::lstat(absolute(file.relative).c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
                qeb::file::nanoseconds(link.st_ctim) >= *since;
    }
    if (file.new_file || (changed && since && file.cached == in_cache::no && !file.content_was))
      added_by_name[file_name_of(file.relative)].push_back(file.relative);
    // Newer than the build, it is the build tool's to see.
    if (file.stamp.mtime_ns > *last_build) continue;
    if (!changed && file.cached == in_cache::no && file.content_was) {
      // Known by name only, as changed just before the last scan, which read it: what it read then tells, whatever
      // the times say (a folder renamed into place keeps them).
      changed = content_of(absolute(file.relative)) != file.content_was;
    } else if (changed && file.cached == in_cache::other_stamp && file.content_was && since &&
               file.stamp_was.ctime_ns < *since && file.stamp_was.size == file.stamp.size &&
               file.stamp_was.mtime_ns == file.stamp.mtime_ns) {
      // Only its status moved (a chmod, a read, a new hard link) since the last build met it as the cache holds
      // it: the content confirms the change.
      changed = content_of(absolute(file.relative)) != file.content_was;
    }
    if (changed)
      stale.add(absolute(file.relative), "it changed without getting a newer modification time than the build");
  }
  if (!added_by_name.empty()) {
    for (const auto& [key, info] : layout.files)
      for (const auto& include : info.includes) {
        const auto named = added_by_name.find(file_name_of(include));
        if (named == added_by_name.end()) continue;
        for (const auto added : named->second)
          if (may_now_find(added, include, info.relative_path, layout.sources)) {
            stale.add(info.path, "an include of it may now find a new file");
            break;
          }
      }
  }
  return stale.take();
}

namespace {
// The names a dependency line may give each source by: as written, and where a link leads.
std::unordered_set<std::string> names_of(const std::vector<std::string>& sources) {
  std::unordered_set<std::string> names;
  for (const auto& source : sources) {
    names.insert(fs::path(source).lexically_normal().string());
    std::error_code ec;
    // The compiler may have named it by where a link leads.
    if (const auto real = fs::canonical(source, ec); !ec) names.insert(real.string());
  }
  return names;
}

std::optional<ninja_deps_log> read_deps_log(const fs::path& build_dir, std::string& why) {
  return read_ninja_deps_log(build_dir / ".ninja_deps", why);
}

// Files the last build read in the project that the scan does not look at (an ".inl", a header in a hidden or
// ignored folder): one whose status changed since then without a newer modification time is stale.
// Whether a project-relative path surely names its file without "." or ".." elements or doubled slashes, as
// compilers mostly name them (a hidden element is left to the exact look): a no-op build passes over every file
// each compile read.
bool is_plain_relative(std::string_view path) {
  return !path.empty() && path.front() != '.' && path.front() != '/' && path.back() != '/' &&
         path.find("/.") == std::string_view::npos && path.find("//") == std::string_view::npos;
}

// The project-relative paths of the scanned files, in one table of views: a large project's no-op looks up every
// file each compile read, and a node for each path would cost more than the looking up.
class scanned_paths {
 public:
  explicit scanned_paths(const std::vector<stamped_file>& files) {
    std::size_t size = 16;
    while (size < 2 * files.size()) size *= 2;
    slots_.resize(size);
    for (const auto& file : files) {
      std::size_t at = slot_of(file.relative);
      while (!slots_[at].empty() && slots_[at] != file.relative) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = file.relative;
    }
  }
  bool contains(std::string_view path) const {
    for (std::size_t at = slot_of(path); !slots_[at].empty(); at = (at + 1) & (slots_.size() - 1))
      if (slots_[at] == path) return true;
    return false;
  }

 private:
  std::size_t slot_of(std::string_view path) const {
    return std::hash<std::string_view>()(path) & (slots_.size() - 1);
  }
  std::vector<std::string_view> slots_;  // an empty view is a free slot: no file has an empty path
};

// Project files the last build read that the scan does not look at, absolute.
std::vector<std::string> inputs_not_scanned(const ninja_deps_log& deps, const project_layout_t& layout,
                                            const std::string& project_prefix, const fs::path& build_dir) {
  // Compared as text, project-relative: the log names every file each compile read.
  const scanned_paths scanned(layout.stamped);
  std::unordered_set<std::string> seen;
  std::vector<std::string> found;
  std::vector<bool> read(deps.paths.size(), false);
  for (const auto& [output, inputs] : deps.inputs_by_output)
    for (const auto input : inputs) read[input] = true;
  for (std::size_t i = 0; i < read.size(); ++i) {
    const std::string_view named = deps.paths[i];
    // Most files a compile reads are the system's.
    if (!read[i] || (named.starts_with('/') && !named.starts_with(project_prefix))) continue;
    const bool plain = named.starts_with(project_prefix) && is_plain_relative(named.substr(project_prefix.size()));
    const std::string normal = plain ? std::string() : absolute_normal(build_dir, named);
    const std::string_view path = plain ? named : std::string_view(normal);
    if (!path.starts_with(project_prefix)) continue;
    const std::string_view relative = path.substr(project_prefix.size());
    if (relative.starts_with("build/") || scanned.contains(relative)) continue;
    if (seen.emplace(path).second) found.emplace_back(path);
  }
  return found;
}

const char* const unscanned_record_file = ".kuzo-unscanned-inputs";
const std::string unscanned_record_header = "kuzo unscanned inputs 1\n";

// What a record of the files the scan does not look at holds for: the dependency log as it is (its status: Ninja
// appends to it or writes it anew), where the project and the build folder are, and which files the scan looked at.
// Nothing without a log.
std::optional<std::string> unscanned_record_key(const fs::path& build_dir, const std::string& project_prefix,
                                                const project_layout_t& layout) {
  struct stat status {};
  if (::lstat((build_dir / ".ninja_deps").c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // Each path ends with a zero byte, which no file name holds.
  text_digest scanned;
  if (layout.stamped_names) {
    scanned.add(*layout.stamped_names);
  } else {
    for (const auto& file : layout.stamped) {
      scanned.add(file.relative);
      scanned.add(std::string_view("", 1));
    }
  }
  std::string key;
  for (const std::int64_t number :
       {std::int64_t(status.st_size), qeb::file::nanoseconds(status.st_mtim), qeb::file::nanoseconds(status.st_ctim),
        std::int64_t(status.st_ino), std::int64_t(status.st_dev), std::int64_t(layout.stamped.size())}) {
    put_number(key, number);
    key += ' ';
  }
  put_number(key, scanned.value());
  key += '\n';
  put_word(key, project_prefix);
  put_word(key, build_dir.string());
  return key;
}

// The files the scan does not look at, from the record when it was made for this log and these files; else from
// the log, kept in the record for the next build (a build with nothing to do leaves the log as it was). Nothing when
// the log cannot be read.
std::optional<std::vector<std::string>> unscanned_inputs(
    const fs::path& build_dir, const project_layout_t& layout, const std::string& project_prefix,
    const std::function<const std::optional<ninja_deps_log>&()>& read_log) {
  const auto key = unscanned_record_key(build_dir, project_prefix, layout);
  const auto record = build_dir / unscanned_record_file;
  if (key) {
    std::error_condition unreadable;
    const std::string text = qeb::file::to_string(record.string(), unreadable, qeb::file::links::refused);
    cache_text_reader in(text);
    std::string_view kept_key;
    if (!unreadable && in.literal(unscanned_record_header) && in.word(kept_key) && kept_key == *key) {
      std::vector<std::string> inputs;
      std::string_view path;
      while (!in.at_end() && in.word(path)) inputs.emplace_back(path);
      if (in.at_end()) return inputs;
    }
  }
  const auto& deps = read_log();
  if (!deps) return std::nullopt;
  auto inputs = inputs_not_scanned(*deps, layout, project_prefix, build_dir);
  if (key) {
    std::string text = unscanned_record_header;
    put_word(text, *key);
    for (const auto& input : inputs) put_word(text, input);
    write_cache_file(record, text, "record");
  }
  return inputs;
}

// Of the files the scan does not look at, one whose status changed since it last looked without a newer modification
// time than the build is stale.
void add_unscanned_inputs(std::vector<std::string>& stale, const std::vector<std::string>& inputs,
                          const fs::path& build_dir, std::int64_t since) {
  const auto last_build = last_build_time(build_dir);
  if (!last_build) return;
  std::unordered_set<std::string> looked_at(stale.begin(), stale.end());
  for (const auto& file : inputs) {
    if (!looked_at.insert(file).second) continue;
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) continue;  // the build tool sees a file gone
    if (qeb::file::nanoseconds(status.st_ctim) < since || qeb::file::nanoseconds(status.st_mtim) > *last_build)
      continue;
    if (log::verbosity >= 2)
      log::debug() << "to build again from " << quoted_path(file)
                   << ": it changed without getting a newer modification time than the build" << std::endl;
    stale.push_back(file);
  }
}

const char* const sysroot_seen_file = ".kuzo-sysroot-seen";
const std::string sysroot_seen_header = "kuzo sysroot files seen 1\n";

// The files the sysroot's record says are installed there (it names them relative to the sysroot).
std::set<std::string> installed_paths(const fs::path& sysroot) {
  std::set<std::string> paths;
  const installed_files record(sysroot);
  for (const auto& [identity, dependency] : record.dependencies())
    for (const auto& [path, file] : dependency.files) {
      std::error_code ec;
      const auto real = fs::weakly_canonical(sysroot / path, ec);
      paths.insert(ec ? (sysroot / path).string() : real.string());
    }
  return paths;
}

// What the build in `build_dir` last saw installed; nothing before it saw any.
std::optional<std::set<std::string>> installed_paths_seen(const fs::path& build_dir) {
  std::error_condition unreadable;
  const std::string text =
      qeb::file::to_string((build_dir / sysroot_seen_file).string(), unreadable, qeb::file::links::refused);
  cache_text_reader in(text);
  if (unreadable || !in.literal(sysroot_seen_header)) return std::nullopt;
  std::set<std::string> paths;
  for (std::string_view path; !in.at_end();) {
    if (!in.word(path)) return std::nullopt;
    paths.emplace(path);
  }
  return paths;
}

// A file that came into the sysroot's include folder since the last build was read by none of its compiles: what
// includes it by its text there was built without it (`__has_include`, or another file found). Looked for only
// when the sysroot's record changed since.
void add_includers_of_new_sysroot_files(std::vector<std::string>& stale, const project_layout_t& layout,
                                        const fs::path& canonical_project, const fs::path& sysroot,
                                        const fs::path& build_dir) {
  const auto last_build = last_build_time(build_dir);
  const auto installed = modification_time(installed_files::record_of(sysroot));
  if (!installed || (last_build && *installed <= *last_build && is_there(build_dir / sysroot_seen_file))) return;
  const auto now = installed_paths(sysroot);
  const auto seen = installed_paths_seen(build_dir);
  std::string text = sysroot_seen_header;
  for (const auto& path : now) put_word(text, path);
  if (!seen || *seen != now) write_cache_file(build_dir / sysroot_seen_file, text, "record");
  if (!last_build || !seen) return;
  std::error_code ec;
  const auto include_dir = fs::weakly_canonical(sysroot / "include", ec);
  std::unordered_map<std::string, bool> new_there;
  std::unordered_set<std::string> looked_at(stale.begin(), stale.end());
  const auto check = [&](const std::string& includer, const std::string& include) {
    auto [known, first] = new_there.try_emplace(include, false);
    if (first && !include.empty() && include.front() != '/' && include.front() != '.') {
      const auto path = (include_dir / include).lexically_normal().string();
      known->second = now.count(path) > 0 && seen->count(path) == 0;
    }
    if (!known->second || looked_at.count(includer)) return;
    // The project's own file of that name comes first in the compiler's search (a dependency's headers, installed
    // after its build).
    if (is_there(fs::path(includer).parent_path() / include)) return;
    for (const auto& dir : layout.sources)
      if (is_there(canonical_project / dir / include)) return;
    looked_at.insert(includer);
    if (log::verbosity >= 2)
      log::debug() << "to build again from " << quoted_path(includer) << ": an include of it may now find a new file"
                   << std::endl;
    stale.push_back(includer);
  };
  if (!layout.files.empty()) {
    for (const auto& [key, info] : layout.files)
      for (const auto& include : info.includes) check(info.path, include);
    return;
  }
  // A scan that found every file as its cache holds it analysed none: their includes are read here.
  for (const auto& file : layout.stamped) {
    const auto path = (canonical_project / file.relative).string();
    std::error_condition unreadable;
    const std::string text = qeb::file::to_string(path, unreadable);
    if (unreadable) continue;
    const auto kind = scan_file_kind_of_name(file_name_of(file.relative));
    for (const auto& directive : analyze_text(kind.value_or(kuzo_scan_file_type::implementation), path, text).includes)
      check(path, directive.include);
  }
}
}  // namespace

std::size_t remove_outputs_built_from(const fs::path& build_dir, const std::vector<std::string>& sources) {
  if (sources.empty()) return 0;
  if (!is_there(build_dir / "build.ninja")) return remove_objects(build_dir, names_of(sources));
  std::string why;
  return remove_ninja_outputs(build_dir, read_deps_log(build_dir, why), why, names_of(sources));
}

bool remove_stale_outputs(const project_layout_t& layout, const fs::path& project, const fs::path& target_dir,
                          const fs::path& build_dir) {
  const auto canonical_project = fs::canonical(project);
  const auto since = sources_looked_at_since(target_dir);
  auto stale = sources_with_stale_outputs(layout, canonical_project, since, build_dir);
  add_includers_of_new_sysroot_files(stale, layout, canonical_project, target_dir / "sysroot", build_dir);
  if (!is_there(build_dir / "build.ninja")) {
    remove_outputs_built_from(build_dir, stale);
    return !stale.empty();
  }
  // The log is read only when something needs it: a build with nothing to do finds what it needs in the record.
  std::string why;
  std::optional<ninja_deps_log> deps;
  bool deps_read = false;
  const auto read_log = [&]() -> const std::optional<ninja_deps_log>& {
    if (!deps_read) deps = read_deps_log(build_dir, why);
    deps_read = true;
    return deps;
  };
  if (since)
    if (const auto inputs = unscanned_inputs(build_dir, layout, canonical_project.string() + "/", read_log))
      add_unscanned_inputs(stale, *inputs, build_dir, *since);
  if (!stale.empty()) remove_ninja_outputs(build_dir, read_log(), why, names_of(stale));
  return !stale.empty();
}
}  // namespace lacuret
