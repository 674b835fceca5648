#include "deps/fetch_install_deps.hpp"

#include <ostream>
#include <stdexcept>

#include "console/log.hpp"
#include "deps/fetch_cache.hpp"
#include "deps/read_repo_deps.hpp"
#include "distro/distro.hpp"
#include "distro/done_marker.hpp"
#include "distro/ship.hpp"
#include "qeb/paths.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
const char* const built_marker = ".kuzo.done";

fs::path sysroot_of(const dep_install_context& context) {
  return fs::weakly_canonical(get_target_dir(context.root_dir, context.target, context.remote_build) / "sysroot");
}

// The directory a path names, absolute and without "." or ".." elements or a trailing separator.
fs::path normal_directory(const fs::path& p) {
  fs::path normal = fs::absolute(p).lexically_normal();
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  return normal;
}

std::pair<std::string, std::string> identity_of(const dep& d) {
  if (d.is_local_dep() && d.partial_remote_uri.empty()) return {normal_directory(d.get_in_repo_path()).string(), d.uri};
  const std::string shown = d.partial_remote_uri.empty() ? d.uri : d.partial_remote_uri + "@" + d.uri;
  return {d.partial_remote_uri + "@" + d.uri, shown};
}

// Keeps the chain of dependencies being installed, and refuses one already on it.
class chain_entry {
 public:
  chain_entry(dependency_chain& chain, const dep& d) : chain_(chain) {
    auto entry = identity_of(d);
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
  dependency_chain& chain_;
};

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

void build(const dep& d, const fs::path& source_dir, repo_deps& own_deps, const std::string& org,
           const std::string& name, const dep_install_context& context) {
  context.services.build_dep(source_dir, context.target, context.root_dir, d.config.use_cmakelists, own_deps,
                             std::set<fs::path>(d.config.sources.begin(), d.config.sources.end()),
                             rewritten_excludes(d, context), context.jobs, context.no_refresh, context.defines,
                             context.build_type, org, name, sysroot_of(context), true, context.proxy,
                             context.remote_build);
}

repo_deps download_and_build(dep& d, const resolution_t& resolution, fetch_db_t& db, const dep_install_context& context,
                             dependency_chain& chain) {
  const std::string& commit = resolution.commit;
  const auto organization = d.get_gh_organization();
  const auto repository = d.get_gh_name();
  std::optional<zzqt::Authentication> authentication;
  if (resolution.credential) authentication.emplace(resolution.credential->user, resolution.credential->token);

  const fs::path source_root = get_extracted_path(d, commit);
  const fs::path source_dir = source_dir_of(d, source_root);
  distro::ship(commit, resolution.download_root + "/" + organization + "/" + repository + "/archive/" + commit + ".zip",
               commit, source_root, fs::path(repository + "-" + commit), "download : " + d.get_name(),
               get_download_cache(d), false, authentication);
  log::info() << d.partial_remote_uri << (d.partial_remote_uri.empty() ? "" : "@") << d.uri << "@: " << d.config.ref
              << " [" << commit << "]" << std::endl;
  record_resolution(d, resolution, db);

  repo_deps own_deps = initialize_transitive_deps(d, source_dir, context, chain);
  repo_deps result;
  result += own_deps;

  // One directory of a repository has a marker of its own: another directory at the same commit is built too.
  std::string marker_name = organization + "." + repository;
  std::string name = repository;
  if (!d.partial_remote_uri.empty()) {
    marker_name += "_" + d.get_name();
    name += "_" + d.get_name();
  }
  const fs::path marker = sysroot_of(context) / marker_name;
  if (!is_already_done(marker, commit, built_marker)) {
    build(d, source_dir, own_deps, organization, name, context);
    write_already_done(marker, commit, built_marker);
  }
  return result;
}

repo_deps install_local(dep& d, const dep_install_context& context, dependency_chain& chain) {
  const fs::path source_dir = d.get_in_repo_path();
  repo_deps own_deps = initialize_transitive_deps(d, source_dir, context, chain);
  repo_deps result;
  result += own_deps;
  build(d, source_dir, own_deps, d.get_name(), d.get_name(), context);
  return result;
}
}  // namespace

fs::path get_extracted_path(const dep& d, const std::string& commit) {
  check_commit_id(commit, d);
  const fs::path cache = get_download_cache(d);
  return distro::get_distro_dir() / "gh" / cache.parent_path().filename() / cache.filename() / commit;
}

repo_deps fetch_install_dep(dep& d, const dep_install_context& context, dependency_chain& chain) {
  log::debug() << "Installing dep in context of " << context.root_dir << std::endl;
  chain_entry on_path(chain, d);
  if (d.is_local_dep() && d.partial_remote_uri.empty()) return install_local(d, context, chain);
  if (!d.partial_remote_uri.empty()) path_inside_repository(d);
  return resolve_reference(d, context.no_refresh, context.services.credentials(), context.services.roots,
                           [&](const resolution_t& resolution, fetch_db_t& db) {
                             return download_and_build(d, resolution, db, context, chain);
                           });
}

repo_deps initialize_transitive_deps(dep& d, const fs::path& source_dir, const dep_install_context& context,
                                     dependency_chain& chain) {
  repo_deps own;
  if (d.requirements) {
    log::debug() << "requires clause for " << d.get_name() << ", forcing deps." << std::endl;
    own = *d.requirements;
  } else {
    log::debug() << "reading "
                 << ".kuzo/deps"
                 << " for " << d.get_name() << "." << std::endl;
    own = read_repo_deps(dependency_file_of(source_dir), context.target, source_dir);
    if (d.config.packages.empty() && !own.config.packages.empty()) d.config.packages = {own.config.packages.front()};
    if (d.config.targets.empty()) d.config.targets = own.config.targets;
    if (d.config.find_mode.empty()) d.config.find_mode = own.config.find_mode;
  }
  std::vector<repo_deps> installed;
  for (auto& [uri, member] : own.deps) installed.push_back(fetch_install_dep(member, context, chain));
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
  dependency_chain chain;
  repo_deps installed;
  for (auto& [uri, d] : deps.deps) installed += fetch_install_dep(d, context, chain);
  deps += installed;
  return deps;
}
}  // namespace lacuret
