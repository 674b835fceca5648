/*
 * Turns the reference a dependency asks for into a commit id and hands it, with the host and
 * credential it was found with, to the caller's step, whose result is returned. The stored records
 * are read first and can answer without a request. Otherwise a host and credential are chosen by
 * probing, and the API of that host is asked for the refs or the default branch. resolve_reference
 * itself writes no record: it passes the records to step, and record_resolution is what stores a
 * resolution.
 */
#include "deps/resolve_reference.hpp"

#include <iostream>
#include <stdexcept>

#include "console/log.hpp"
#include "console/spin_loader.hpp"
#include "qeb/file_lock.hpp"
#include "web/github.hpp"
#include "web/github_roots.hpp"

namespace lacuret {
namespace {
// An endpoint that is set but empty counts as none, so such a credential belongs to the public
// host.
bool has_endpoint(const auth_t& c) { return c.endpoint && !c.endpoint->empty(); }
gh::auth basic(const auth_t& c) { return gh::auth{c.user, c.token}; }
std::string api_root_of(const auth_t& c, const github_roots& roots) {
  return has_endpoint(c) ? *c.endpoint + "/api/v3" : roots.api;
}
std::string web_root_of(const auth_t& c, const github_roots& roots) {
  return has_endpoint(c) ? *c.endpoint : roots.web;
}

std::optional<gh::auth> default_credential(const std::vector<auth_t>& credentials) {
  for (const auto& c : credentials)
    if (!has_endpoint(c)) return basic(c);
  return std::nullopt;
}

// A credential goes only to the host it belongs to.
std::optional<gh::auth> credential_for(const std::vector<auth_t>& credentials, const std::string& web_root,
                                       const github_roots& roots) {
  // Roots are compared as exact strings and the first match wins, so the order of the credentials
  // matters when two share a host.
  for (const auto& c : credentials)
    if (web_root_of(c, roots) == web_root) return basic(c);
  return std::nullopt;
}

// Whether the credential sees the repository on that API root.
bool probe(const dep& d, const auth_t& c, const std::string& api_root) {
  // The exception is the answer: a runtime_error of any cause, a network failure as much as a
  // refusal, means "not seen here", and the caller goes on to its next credential.
  try {
    gh::repos_get(
        d.get_gh_organization(), d.get_gh_name(),
        [&](gh::repos::repository_t) { log::debug() << "Found " << d.get_name() << " on " << api_root << std::endl; },
        basic(c), api_root);
    return true;
  } catch (const std::runtime_error& e) {
    log::debug() << "Searching " << d.get_name() << " on " << api_root << " yields : " << e.what()
                 << ", possibly this token is not authorized to access " << d.get_name() << std::endl;
    return false;
  }
}

resolution_t resolved(const dep& d, std::string commit, fetch_t kind, std::string web, std::string api,
                      std::optional<gh::auth> credential) {
  // Ids from the API and from the stored record both pass this check, which has to come before the
  // move empties the commit.
  check_commit_id(commit, d);
  return resolution_t{std::move(commit), kind, std::move(web), std::move(api), std::move(credential)};
}

// Tags are searched before branches, so with both refs/tags/v1 and refs/heads/v1 the name "v1"
// gives the tag. The whole name must match: "v1" does not find refs/tags/v1.2. The result points
// into `refs` and is valid only as long as that vector; `kind` is set only on a match.
const gh::git_data::ref_t* pick_reference(const std::vector<gh::git_data::ref_t>& refs, const std::string& name,
                                          fetch_t& kind) {
  for (const auto& [prefix, found_as] : {std::pair{"refs/tags/", fetch_t::tag}, {"refs/heads/", fetch_t::branch}}) {
    for (const auto& r : refs) {
      if (r.ref == prefix + name) {
        kind = found_as;
        return &r;
      }
    }
  }
  return nullptr;
}
}  // namespace

github_roots public_github_roots() { return github_roots{github_api_url, github_url}; }

void record_resolution(const dep& d, const resolution_t& resolution, fetch_db_t& db) {
  const fetch_info_t info{resolution.kind, resolution.commit, resolution.download_root, resolution.api_root};
  const auto holds_it = [&](const fetch_db_t& records) {
    const auto found = records.find(d.config.ref);
    return found != records.end() && found->second.fetched_as == info.fetched_as &&
           found->second.commit_sha1 == info.commit_sha1 && found->second.dl_endpoint == info.dl_endpoint &&
           found->second.api_endpoint == info.api_endpoint;
  };
  // Nothing changed: no lock, no write.
  if (holds_it(db)) return;
  const auto file = fetch_db_path(d);
  // Another kuzo building a project that shares the repository may have recorded another reference since the file
  // was read: it is read again under the lock, so that record stays.
  const qeb::file_lock recording(qeb::lock_file_beside(file));
  // This replaces the caller's records too, so iterators and references into `db` from before the
  // call are no longer valid.
  db = read_fetch_db(file);
  db[d.config.ref] = info;
  write_fetch_db(file, db);
}

void print_not_found_help() {
  log::info() << "Error while fetching, if it's a 404 error :\n"
              << "  * either there is a mistake in the dependency name\n"
              << "  * or it's a private GitHub repository.\n\n"
              << "Perhaps you need to run the command : \n"
              << " \n"
              << "    kuzo connect"
              << " \n"
              << "More info here : kuzo's README.md, section \"Private GitHub dependencies\" " << std::endl;
}

repo_deps resolve_reference(const dep& d, bool no_refresh, const std::vector<auth_t>& credentials,
                            const github_roots& roots, const resolved_step& step) {
  fetch_db_t db = read_fetch_db(fetch_db_path(d));
  const std::string& ref = d.config.ref;
  const auto record = db.find(ref);

  // A recorded tag is taken as fixed and is used even when refreshing is allowed; a recorded
  // branch or default branch is used only with `no_refresh`. A record without endpoints stands for
  // the public roots.
  if (record != db.end() && (record->second.fetched_as == fetch_t::tag || no_refresh)) {
    const auto& r = record->second;
    const auto web = r.dl_endpoint.value_or(roots.web);
    return step(resolved(d, r.commit_sha1, r.fetched_as, web, r.api_endpoint.value_or(roots.api),
                         credential_for(credentials, web, roots)),
                db);
  }

  log::info() << d.uri << " up-to-date check." << std::endl;
  cli_widgets::spin_loader spinner(log::verbosity > 1 ? log::nowhere_sink() : std::cout);
  spinner.launch();

  std::string api = roots.api;
  std::string web = roots.web;
  std::optional<gh::auth> credential = default_credential(credentials);
  // With no record, each credential is tried on its own host, and the first that sees the
  // repository sets API root, web root and credential together. When none does, the public roots
  // and the default credential stay, which may be no credential at all.
  if (record == db.end()) {
    for (const auto& c : credentials) {
      const auto candidate = api_root_of(c, roots);
      if (!probe(d, c, candidate)) continue;
      api = candidate;
      web = web_root_of(c, roots);
      credential = basic(c);
      break;
    }
  } else {
    web = record->second.dl_endpoint.value_or(roots.web);
    api = record->second.api_endpoint.value_or(roots.api);
    // Without a credential of the record's host, a public one is sent only to the public host.
    if (web != roots.web) credential.reset();
    // The recorded host is kept whatever the probes say; they only choose among the credentials of
    // that host.
    for (const auto& c : credentials) {
      if (web_root_of(c, roots) != web || !probe(d, c, api)) continue;
      credential = basic(c);
      break;
    }
  }

  const auto organization = d.get_gh_organization();
  const auto name = d.get_gh_name();
  repo_deps result;
  // The callbacks capture locals by reference and fill `result`, so they must have run before this
  // function returns.
  try {
    if (!ref.empty()) {
      gh::get_refs(
          organization, name, gh::filter_refs::all,
          [&](std::vector<gh::git_data::ref_t> refs) {
            spinner.stop("done.", false);
            fetch_t kind = fetch_t::branch;
            const auto* chosen = pick_reference(refs, ref, kind);
            if (chosen == nullptr)
              throw std::runtime_error("Cannot find the branch or tag specified : " + ref + " in " + d.uri);
            result = step(resolved(d, chosen->object.sha, kind, web, api, credential), db);
          },
          credential, api);
    } else {
      // An empty ref means the default branch, which takes two requests: one for the branch's
      // name, one for the commit at its head.
      gh::repos_get(
          organization, name,
          [&](gh::repos::repository_t repository) {
            gh::get_ref(
                organization, name, "heads/" + repository.default_branch,
                [&](gh::git_data::ref_t head) {
                  spinner.stop("done.", false);
                  result = step(resolved(d, head.object.sha, fetch_t::default_branch, web, api, credential), db);
                },
                credential, api);
          },
          credential, api);
    }
  } catch (const std::runtime_error& e) {
    // GitHub also answers 404 for a private repository the credential may not see, hence the help.
    // The step runs inside this try as well, so its runtime errors pass through here; the
    // exception goes on unchanged.
    if (std::string(e.what()).find("404") != std::string::npos) print_not_found_help();
    throw;
  }
  return result;
}
}  // namespace lacuret
