#include "convention/building/stale_outputs.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "console/log.hpp"
#include "convention/base/cache_text.hpp"
#include "convention/base/cmake_cache.hpp"
#include "convention/base/cmake_text.hpp"
#include "convention/base/tool_child.hpp"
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

// A new file `added` (project-relative) is what the include text `include` written in `includer` may now find,
// where it found another file before: the text is its path's last elements, or leads there from the includer.
bool may_now_find(std::string_view added, std::string_view include, std::string_view includer) {
  if (added == includer) return false;
  if (!include.empty() && include.front() == '.')
    return (fs::path(parent_of(includer)) / fs::path(include)).lexically_normal().generic_string() == added;
  return added == include ||
         (added.size() > include.size() && added.ends_with(include) && added[added.size() - include.size() - 1] == '/');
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

// Each output of a Ninja build directory with each file its dependency log ties it to, as `ninja -t deps` prints
// them: an output's line, then one indented line per file.
template <typename Visit>
void each_dependency(const std::string& listing, Visit visit) {
  std::string output;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (line.front() != ' ') {
      const auto end = line.rfind(": #deps ");
      output = end == std::string::npos ? std::string() : line.substr(0, end);
      continue;
    }
    const auto start = line.find_first_not_of(' ');
    if (!output.empty() && start != std::string::npos) visit(output, std::string_view(line).substr(start));
  }
}

// The program CMake builds this directory with, as its cache names it.
std::string make_program(const fs::path& build_dir) {
  std::error_condition unreadable;
  const std::string cache =
      qeb::file::to_string((build_dir / "CMakeCache.txt").string(), unreadable, qeb::file::links::refused);
  if (auto program = cmake_cache_value(cache, "CMAKE_MAKE_PROGRAM:FILEPATH"); !unreadable && !program.empty())
    return program;
  return program_on_path("ninja");
}

// The file a dependency line names, absolute and without "." or "..": Ninja and the compiler write paths as
// they met them.
std::string normal(const fs::path& build_dir, std::string_view named) {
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

std::size_t remove_ninja_outputs(const fs::path& build_dir, const std::unordered_set<std::string>& sources) {
  const auto listed = run_tool(make_program(build_dir), {"-C", build_dir.string(), "-t", "deps"}, build_dir, true);
  if (listed.status != 0) {
    // Without its log nothing tells which outputs are stale: all of them are, as after a change of compiler.
    log::info() << "Cannot read the dependency log of " << quoted_path(build_dir.string()) << " (" << listed.err
                << "): building everything again." << std::endl;
    const qeb::file::owned_folder build(build_dir);
    build.remove(".ninja_log");
    build.remove(".ninja_deps");
    return 0;
  }
  std::size_t removed = 0;
  std::unordered_set<std::string> looked_at;
  each_dependency(listed.out, [&](const std::string& output, std::string_view file) {
    const auto found = sources.find(normal(build_dir, file));
    if (found == sources.end() || !looked_at.insert(output).second) return;
    if (remove_output(build_dir, output, *found)) ++removed;
  });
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
      const auto found = std::find_if(names.begin(), names.end(),
                                      [&](const std::string& n) { return sources.count(normal(build_dir, n)) > 0; });
      if (found == names.end()) continue;
      source = normal(build_dir, *found);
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
  cache_text_reader in(text);
  std::int64_t since = 0;
  if (unreadable || !in.literal(looked_at_header) || !in.number(since, '\n') || !in.at_end()) return std::nullopt;
  return since;
}

void remember_sources_looked_at(const fs::path& target_dir, std::int64_t since) {
  write_cache_file(target_dir / looked_at_file, looked_at_header + std::to_string(since) + "\n", "record");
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
    if (!changed) continue;
    if (file.stamp.mtime_ns <= *last_build)
      stale.add(absolute(file.relative), "it changed without getting a newer modification time than the build");
    if (since && file.cached == in_cache::no) added_by_name[file_name_of(file.relative)].push_back(file.relative);
  }
  if (!added_by_name.empty()) {
    for (const auto& [key, info] : layout.files)
      for (const auto& include : info.includes) {
        const auto named = added_by_name.find(file_name_of(include));
        if (named == added_by_name.end()) continue;
        for (const auto added : named->second)
          if (may_now_find(added, include, info.relative_path)) {
            stale.add(info.path, "an include of it may now find a new file");
            break;
          }
      }
  }
  return stale.take();
}

std::size_t remove_outputs_built_from(const fs::path& build_dir, const std::vector<std::string>& sources) {
  if (sources.empty()) return 0;
  std::unordered_set<std::string> names;
  for (const auto& source : sources) {
    names.insert(fs::path(source).lexically_normal().string());
    std::error_code ec;
    // The compiler may have named it by where a link leads.
    if (const auto real = fs::canonical(source, ec); !ec) names.insert(real.string());
  }
  if (is_there(build_dir / "build.ninja")) return remove_ninja_outputs(build_dir, names);
  return remove_objects(build_dir, names);
}

bool remove_stale_outputs(const project_layout_t& layout, const fs::path& project, const fs::path& target_dir,
                          const fs::path& build_dir) {
  const auto stale =
      sources_with_stale_outputs(layout, fs::canonical(project), sources_looked_at_since(target_dir), build_dir);
  remove_outputs_built_from(build_dir, stale);
  return !stale.empty();
}
}  // namespace lacuret
