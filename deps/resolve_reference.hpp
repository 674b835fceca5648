#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "deps/fetch_cache.hpp"
#include "deps/repo_deps.hpp"
#include "web/git_credentials.hpp"
#include "web/github_types.hpp"

namespace lacuret {
// Where archives are downloaded from and where references are looked up when no credential says otherwise.
struct github_roots {
  std::string api;
  std::string web;
};
// The public roots (or their overrides, read at start).
github_roots public_github_roots();

// A remote dependency's reference resolved to a commit, with the hosts and the credential to use.
struct resolution_t {
  std::string commit;
  fetch_t kind = fetch_t::default_branch;
  std::string download_root;
  std::string api_root;
  std::optional<gh::auth> credential;
};

// Receives the resolution and the records read from the dependency's "fetch.db" (to record it in).
using resolved_step = std::function<repo_deps(const resolution_t&, fetch_db_t&)>;

// Resolves d's reference (a cached tag, or any cached reference with no_refresh, costs no request; otherwise the
// GitHub API is asked, with the first of credentials that can see the repository) and returns what step returns.
// step runs inside the lookup: a runtime error from it that mentions "404" prints the help on private
// repositories on its way out.
repo_deps resolve_reference(const dep& d, bool no_refresh, const std::vector<auth_t>& credentials,
                            const github_roots& roots, const resolved_step& step);

// Sets d's record to the resolution and writes the whole map back to d's "fetch.db"; records another kuzo wrote
// there since db was read are kept (db then holds them too).
void record_resolution(const dep& d, const resolution_t& resolution, fetch_db_t& db);

// The help printed for a failed lookup that looks like a 404.
void print_not_found_help();
}  // namespace lacuret
