#include "deps/fetch_install_deps.hpp"

#include <cerrno>
#include <ctime>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "console/log.hpp"
#include "deps/build_names.hpp"
#include "deps/fetch_cache.hpp"
#include "deps/installed_files.hpp"
#include "deps/read_repo_deps.hpp"
#include "distro/distro.hpp"
#include "distro/done_marker.hpp"
#include "distro/ship.hpp"
#include "qeb/file.hpp"
#include "qeb/file_clock.hpp"
#include "qeb/input_error.hpp"
#include "qeb/owned_folder.hpp"
#include "qeb/paths.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
const char* const built_marker = ".kuzo.done";

fs::path sysroot_of(const dep_install_context& context) {
  return fs::weakly_canonical(get_target_dir(context.root_dir, context.target, context.remote_build) / "sysroot");
}

// What a dependency's built marker holds after its commit: what it was built with, one setting a line. Another
// build type, define, target, toolchain or compiler builds it again.
std::string built_with(const dep_install_context& context) {
  std::string text = "target " + context.target + "\nbuild type " + context.build_type + "\n";
  for (const auto& define : context.defines) text += "define " + define + "\n";
  if (context.services.build_tools) {
    const auto tools = context.services.build_tools(context.target, context.root_dir);
    text += "toolchain " + tools.toolchain + "\ncompiler " + tools.compiler + "\n" + tools.environment;
  }
  return text;
}

std::string line_starting(const std::string& text, const std::string& start) {
  const auto at = text.find("\n" + start);
  if (at == std::string::npos) return {};
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// The file system's time as a dependency's build starts: what its install writes is compared with it.
std::int64_t build_started(const fs::path& sysroot) {
  if (const auto now = qeb::file::file_system_now(sysroot)) return *now;
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return qeb::file::nanoseconds(t);
}

// At -v, what a dependency built before is built again for: the lines of its marker that differ.
void say_why_built_again(const fs::path& marker, const std::string& built, const std::string& shown) {
  if (log::verbosity < 2) return;
  std::error_condition unreadable;
  const auto before =
      qeb::file::to_string(done_marker_path(marker, built_marker).string(), unreadable, qeb::file::links::refused);
  if (unreadable) return;
  std::istringstream was(before);
  std::set<std::string> old_lines;
  for (std::string line; std::getline(was, line);) old_lines.insert(line);
  std::istringstream is(built);
  std::string changed;
  for (std::string line; std::getline(is, line);)
    if (!old_lines.count(line)) changed += (changed.empty() ? "" : "; ") + line;
  log::debug() << "building " << shown << " again, built before with other settings; now: " << changed << std::endl;
}

// CMake keeps the compiler it found in the build directory and sees no change to the compiler's own file: built
// by another compiler, a dependency starts from an empty build directory.
void forget_build_by_another_compiler(const fs::path& marker, const std::string& built, const fs::path& build_dir) {
  std::error_condition unreadable;
  const auto before =
      qeb::file::to_string(done_marker_path(marker, built_marker).string(), unreadable, qeb::file::links::refused);
  if (unreadable) return;
  const auto compiler_before = line_starting(before, "compiler ");
  if (compiler_before.empty() || compiler_before == line_starting(built, "compiler ")) return;
  log::debug() << "built before by another compiler, building again from nothing in " << build_dir << std::endl;
  qeb::file::owned_folder(build_dir.parent_path()).remove_all(build_dir.filename().string());
}
}  // namespace

struct install_walk {
  // The commit a repository (or one directory of it) was first required at, and by whom.
  struct required_reference {
    std::string ref;
    std::string commit;
    std::string required_by;
  };

  explicit install_walk(const dep_install_context& context)
      : names(context.root_dir, context.target, context.remote_build),
        project("the project \"" + fs::weakly_canonical(context.root_dir).filename().string() + "\"") {}

  std::vector<std::pair<std::string, std::string>> chain;  // identity and shown name, outermost first
  std::map<std::string, required_reference> references;    // by built unit (its marker name)
  build_names names;
  std::string project;  // how messages name the top-level project
  // The sources of the downloaded dependency whose files are being read: their local dependencies stay inside.
  std::optional<fs::path> confined_to;
  // What every dependency of this walk is built with (`built_with`): the same for all, found once.
  std::optional<std::string> built_with;
  // The dependencies met, and what each installed into the sysroot (read when first needed).
  std::set<std::string> present;
  std::optional<installed_files> installed;

  installed_files& installed_in(const fs::path& sysroot) {
    if (!installed) installed.emplace(sysroot);
    return *installed;
  }

  // Who requires the dependency installed last: the one before it on the chain, or the project.
  std::string requirer() const { return chain.size() < 2 ? project : chain[chain.size() - 2].second; }
};

namespace {
std::string shown_name(const dep& d) {
  return d.partial_remote_uri.empty() ? d.uri : d.partial_remote_uri + "@" + d.uri;
}

// Keeps the chain of dependencies being installed, and refuses one already on it.
class chain_entry {
 public:
  chain_entry(install_walk& walk, const dep& d) : chain_(walk.chain) {
    std::pair<std::string, std::string> entry{dependency_identity(d), shown_name(d)};
    // Each level costs stack: a graph deeper than any real project is refused.
    if (chain_.size() >= MAX_DEPENDENCY_DEPTH)
      throw qeb::input_error("The dependency " + entry.second + " is nested deeper than " +
                             std::to_string(MAX_DEPENDENCY_DEPTH) + " levels, below " + chain_.front().second);
    for (const auto& [identity, shown] : chain_) {
      if (identity != entry.first) continue;
      std::string text;
      for (const auto& [_, name] : chain_) text += name + " -> ";
      throw std::runtime_error("Dependency cycle detected : " + text + entry.second);
    }
    chain_.push_back(std::move(entry));
  }
  ~chain_entry() { chain_.pop_back(); }
  chain_entry(const chain_entry&) = delete;
  chain_entry& operator=(const chain_entry&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>>& chain_;
};

std::string reference_text(const std::string& ref, const std::string& commit) {
  return (ref.empty() ? std::string("its default branch") : "\"" + ref + "\"") + " [" + commit + "]";
}

// One sysroot holds one version of a repository: two requirements at different commits cannot both be met.
void require_one_commit(install_walk& walk, const std::string& unit, const dep& d, const std::string& commit) {
  const auto [first, added] =
      walk.references.try_emplace(unit, install_walk::required_reference{d.config.ref, commit, walk.requirer()});
  if (added || first->second.commit == commit) return;
  throw qeb::input_error("The repository " + shown_name(d) + " is required at two references: " +
                           reference_text(first->second.ref, first->second.commit) + " by " +
                           first->second.required_by + " and " + reference_text(d.config.ref, commit) + " by " +
                           walk.requirer() + ". Require it at one reference in both.");
}

// The directory of a partial remote dependency inside its repository; it may not leave it.
fs::path path_inside_repository(const dep& d) {
  const fs::path inside = fs::path(d.get_in_repo_path()).lexically_normal();
  if (inside.is_absolute() || (!inside.empty() && *inside.begin() == ".."))
    throw std::runtime_error("Invalid path \"" + d.get_in_repo_path() + "\" in the dependency " + d.partial_remote_uri +
                             "@" + d.uri + " : it must stay inside the repository");
  return inside;
}

fs::path source_dir_of(const dep& d, const fs::path& source_root) {
  return d.partial_remote_uri.empty() ? source_root : source_root / path_inside_repository(d);
}

std::vector<std::string> rewritten_excludes(const dep& d, const dep_install_context& context) {
  std::vector<std::string> excludes;
  for (const auto& rule : d.config.excludes) excludes.push_back(context.services.transform_ignore_line(rule, "."));
  return excludes;
}

void build(const dep& d, const fs::path& source_dir, const std::string& build_dir_name, repo_deps& own_deps,
           const dep_install_context& context) {
  context.services.build_dep({.dep_dir = source_dir,
                              .target = context.target,
                              .root_dir = context.root_dir,
                              .use_cmakelists = d.config.use_cmakelists,
                              .sources = std::set<fs::path>(d.config.sources.begin(), d.config.sources.end()),
                              .excludes = rewritten_excludes(d, context),
                              .jobs = context.jobs,
                              .no_refresh = context.no_refresh,
                              .defines = context.defines,
                              .build_type = context.build_type,
                              .org = d.get_build_organization(),
                              .name = d.get_build_name(),
                              .sysroot = sysroot_of(context),
                              .install = true,
                              .toolchain = context.proxy,
                              .remote_build = context.remote_build,
                              .build_dir_name = build_dir_name},
                             own_deps);
}

repo_deps download_and_build(dep& d, const resolution_t& resolution, fetch_db_t& db, const dep_install_context& context,
                             install_walk& walk) {
  const std::string& commit = resolution.commit;
  const auto organization = d.get_gh_organization();
  const auto repository = d.get_gh_name();
  // One directory of a repository has a marker of its own: another directory at the same commit is built too.
  const std::string unit = organization + "." + repository + (d.partial_remote_uri.empty() ? "" : "_" + d.get_name());
  require_one_commit(walk, unit, d, commit);
  std::optional<zzqt::Authentication> authentication;
  if (resolution.credential) authentication.emplace(resolution.credential->user, resolution.credential->token);

  const fs::path source_root = get_extracted_path(d, commit);
  const fs::path source_dir = source_dir_of(d, source_root);
  const std::string build_dir_name = walk.names.name(d, source_dir);
  distro::ship(commit, resolution.download_root + "/" + organization + "/" + repository + "/archive/" + commit + ".zip",
               commit, source_root, fs::path(repository + "-" + commit), "download : " + d.get_name(),
               get_download_cache(d), false, authentication);
  log::info() << d.partial_remote_uri << (d.partial_remote_uri.empty() ? "" : "@") << d.uri << "@: " << d.config.ref
              << " [" << commit << "]" << std::endl;
  record_resolution(d, resolution, db);

  const std::optional<fs::path> enclosing = std::exchange(walk.confined_to, source_root);
  repo_deps own_deps;
  try {
    own_deps = initialize_transitive_deps(d, source_dir, context, walk);
  } catch (...) {
    walk.confined_to = enclosing;
    throw;
  }
  walk.confined_to = enclosing;
  repo_deps result;
  result += own_deps;

  const fs::path marker = sysroot_of(context) / unit;
  if (!walk.built_with) walk.built_with = built_with(context);
  const std::string built = commit + "\n" + *walk.built_with;
  if (!is_already_done(marker, built, built_marker)) {
    // Where the dependency build puts it (build/<target>/deps/<name>).
    const fs::path build_dir =
        get_target_dir(context.root_dir, context.target, context.remote_build) / "deps" / build_dir_name;
    say_why_built_again(marker, built, shown_name(d));
    forget_build_by_another_compiler(marker, built, build_dir);
    // The marker stops claiming the old build before its files go: a build failed, stopped or killed from here on
    // is done again by the next one, whatever it is asked for.
    const fs::path done = done_marker_path(marker, built_marker);
    if (!qeb::file::owned_folder(done.parent_path()).remove_all(done.filename().string()))
      throw fs::filesystem_error("cannot remove the marker", done, std::error_code(errno, std::generic_category()));
    // What another version installed leaves first: CMake would keep a file whose time is that of the new one.
    auto& installed = walk.installed_in(sysroot_of(context));
    installed.remove_files_of(dependency_identity(d));
    const auto started = build_started(sysroot_of(context));
    build(d, source_dir, build_dir_name, own_deps, context);
    installed.record_install(dependency_identity(d), build_dir, started, done_marker_path(marker, built_marker).string());
    write_already_done(marker, built, built_marker);
  }
  return result;
}

repo_deps install_local(dep& d, const dep_install_context& context, install_walk& walk) {
  const fs::path source_dir = d.get_in_repo_path();
  std::error_code no_folder;
  if (!fs::is_directory(source_dir, no_folder))
    throw qeb::input_error("The local dependency " + d.uri + " names no folder: " + fs::absolute(source_dir).string());
  if (!walk.confined_to) {
    // The user named it, so it may be anywhere; they should still see where it is when it is not in the project.
    const fs::path where = fs::weakly_canonical(source_dir);
    const fs::path relative = where.lexically_relative(fs::weakly_canonical(context.root_dir));
    if (relative.empty() || *relative.begin() == "..")
      log::info() << "The local dependency " << d.uri << " lives outside the project, in " << where.string()
                  << std::endl;
  }
  const std::string build_dir_name = walk.names.name(d, source_dir);
  repo_deps own_deps = initialize_transitive_deps(d, source_dir, context, walk);
  repo_deps result;
  result += own_deps;
  const auto started = build_started(sysroot_of(context));
  build(d, source_dir, build_dir_name, own_deps, context);
  walk.installed_in(sysroot_of(context))
      .record_install(dependency_identity(d),
              get_target_dir(context.root_dir, context.target, context.remote_build) / "deps" / build_dir_name,
              started);
  return result;
}
}  // namespace

fs::path get_extracted_path(const dep& d, const std::string& commit) {
  check_commit_id(commit, d);
  const fs::path cache = get_download_cache(d);
  return distro::get_distro_dir() / "gh" / cache.parent_path().filename() / cache.filename() / commit;
}

repo_deps fetch_install_dep(dep& d, const dep_install_context& context, install_walk& walk) {
  log::debug() << "Installing dep in context of " << context.root_dir << std::endl;
  chain_entry on_path(walk, d);
  walk.present.insert(dependency_identity(d));
  if (d.is_local_dep() && d.partial_remote_uri.empty()) return install_local(d, context, walk);
  if (!d.partial_remote_uri.empty()) path_inside_repository(d);
  return resolve_reference(d, context.no_refresh, context.services.credentials(), context.services.roots,
                           [&](const resolution_t& resolution, fetch_db_t& db) {
                             return download_and_build(d, resolution, db, context, walk);
                           });
}

repo_deps initialize_transitive_deps(dep& d, const fs::path& source_dir, const dep_install_context& context,
                                     install_walk& walk) {
  repo_deps own;
  if (d.requirements) {
    log::debug() << "requires clause for " << d.get_name() << ", forcing deps." << std::endl;
    own = *d.requirements;
  } else {
    log::debug() << "reading "
                 << ".kuzo/deps"
                 << " for " << d.get_name() << "." << std::endl;
    own = read_repo_deps(dependency_file_of(source_dir), context.target, source_dir, walk.confined_to);
    if (d.config.packages.empty() && !own.config.packages.empty()) d.config.packages = {own.config.packages.front()};
    if (d.config.targets.empty()) d.config.targets = own.config.targets;
    if (d.config.find_mode.empty()) d.config.find_mode = own.config.find_mode;
  }
  std::vector<repo_deps> installed;
  for (auto& [uri, member] : own.deps) installed.push_back(fetch_install_dep(member, context, walk));
  for (const auto& set : installed) own += set;
  for (auto& [uri, member] : own.deps) member.transitive = true;
  return own;
}

repo_deps fetch_install_deps(const fs::path& project_dir, const std::string& target, const fs::path& root_dir,
                             std::optional<unsigned long> jobs, bool no_refresh, const std::set<std::string>& defines,
                             const std::string& build_type, const fs::path& proxy, bool remote_build,
                             const dep_install_services& services) {
  const dep_install_context context{target,     root_dir, jobs,         no_refresh, defines,
                                    build_type, proxy,    remote_build, services};
  repo_deps deps = read_repo_deps(dependency_file_of(project_dir), target, {});
  install_walk walk(context);
  repo_deps installed;
  for (auto& [uri, d] : deps.deps) installed += fetch_install_dep(d, context, walk);
  // What a build from nothing would not install leaves the sysroot.
  auto& sysroot_record = walk.installed_in(sysroot_of(context));
  sysroot_record.keep_only(walk.present);
  // A file two dependencies installed, left as the copy of one that went: the others install theirs again.
  if (!sysroot_record.take_to_reinstall().empty())
    for (auto& [uri, d] : deps.deps) fetch_install_dep(d, context, walk);
  deps += installed;
  return deps;
}
}  // namespace lacuret
