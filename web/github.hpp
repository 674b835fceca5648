#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "web/github_types.hpp"
#include "web/url.hpp"

// Synchronous GitHub REST calls: the callback has run when the call returns. A failed request or a status other
// than 200 raises "err : <error>status: <status> accessing : <url>"; answers that do not map raise the JSON
// mapping's errors.
namespace gh {
void repos_get(std::string owner, std::string repo, std::function<void(repos::repository_t)>&& callback,
               std::optional<auth> credentials, const std::string& api_root);

void get_refs(std::string owner, std::string repo, filter_refs filter,
              std::function<void(std::vector<git_data::ref_t>)>&& callback, std::optional<auth> credentials,
              const std::string& api_root);

// reference: "heads/<branch>" or "tags/<tag>".
void get_ref(std::string owner, std::string repo, std::string reference,
             std::function<void(git_data::ref_t)>&& callback, std::optional<auth> credentials,
             const std::string& api_root);

void get_latest_release(std::string owner, std::string repo, std::function<void(releases::release_t)>&& callback,
                        std::optional<auth> credentials, const std::string& api_root);

// Retried on transport errors (six requests at most); any HTTP answer other than 200 fails at once.
void get_release_by_tag(std::string owner, std::string repo, std::string tag,
                        std::function<void(releases::release_t)>&& callback, std::optional<auth> credentials,
                        const std::string& api_root);

namespace detail {
using zzqt::util::encode_path_part;
}  // namespace detail
}  // namespace gh
