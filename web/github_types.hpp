/*
 * Defines plain records for GitHub answers and describes them to Boost.Fusion, so that generic
 * code can walk their members by name and type. The structs come first, inner ones before those
 * that hold them by value, and the adaptations follow at global scope. A new member needs an entry
 * in both places: one missing from the adaptation is not visited and keeps its initial value.
 * Numbers and flags start at zero or false, so such a value alone does not prove that the answer
 * contained it.
 */
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qeb/fusion_members.hpp"

// Records of the GitHub REST answers the program reads. Members follow the answer's keys; optional members may
// be absent or null.
namespace gh {
// Login data for a request rather than part of an answer, hence no Fusion adaptation below. The
// request code passes user and token, in this order, to zzqt::Authentication.
struct auth {
  std::string user;
  std::string token;
};

// Selects the path suffix in get_refs. The values are compared for equality and are not bit flags,
// so tags and heads cannot be combined.
enum class filter_refs { all = 0, tags = 1, heads = 2 };

// Shared by repository owners, release authors and asset uploaders, so a change here affects all
// three mappings.
struct owner_t {
  std::uint64_t id = 0;
  std::string login;
  bool site_admin = false;
  std::string type, avatar_url, events_url, followers_url, following_url, gists_url, gravatar_id, html_url,
      organizations_url, received_events_url, repos_url, starred_url, subscriptions_url, url;
};

namespace releases {
struct asset_t {
  // url is the asset's API address, which describes it in JSON by default; browser_download_url
  // leads to the file itself.
  std::string url, browser_download_url;
  std::uint64_t id = 0;
  std::string name;
  // Empty optional means no label, which differs from a label that is an empty string.
  std::optional<std::string> label;
  std::string state, content_type;
  // size is in bytes, unlike the repository's size further down.
  std::uint64_t size = 0, download_count = 0;
  std::string created_at, updated_at;
  owner_t uploader;
};

// The answer type of both get_latest_release and get_release_by_tag.
struct release_t {
  // upload_url is a URI template with a trailing {?name,label} part that must be expanded or cut
  // off before use. tarball_url and zipball_url lead to source archives, not to uploaded assets.
  std::string url, html_url, assets_url, upload_url, tarball_url, zipball_url;
  std::uint64_t id = 0;
  std::string tag_name;
  std::optional<std::string> target_commitish;
  std::string name;
  std::string body;
  bool prerelease = false;
  // Timestamps stay as the text GitHub sent; nothing here parses or checks them.
  std::string created_at, published_at;
  owner_t author;
  // Stays empty for a release without uploaded files, so check it before taking the first element.
  std::vector<asset_t> assets;
};
}  // namespace releases

namespace repos {
struct permissions_t {
  bool admin = false, push = false, pull = false;
};

struct license_t {
  std::string key, name;
  std::optional<std::string> spdx_id, url;
};

// Has the same 17 keys as owner_t in another order, but is a separate type with its own
// adaptation; a key added to one does not appear in the other.
struct organization_t {
  std::string login;
  std::uint64_t id = 0;
  std::string avatar_url, gravatar_id, url, html_url, followers_url, following_url, gists_url, starred_url,
      subscriptions_url, organizations_url, repos_url, events_url, received_events_url, type;
  bool site_admin = false;
};

// Members here must match KUZO_GH_BASIC_REPOSITORY_MEMBERS below in name and type. That list feeds
// the adaptations of both this struct and repository_t.
struct basic_repository_t {
  std::uint64_t id = 0;
  std::string full_name, name;
  bool fork = false;
  owner_t owner;
  std::optional<std::string> description;
  // Several of these are URI templates rather than finished addresses, such as commits_url with
  // its {/sha} ending; expand the braces before requesting them.
  std::string archive_url, assignees_url, blobs_url, collaborators_url, comments_url, commits_url, compare_url,
      contents_url, contributors_url, deployments_url, downloads_url, events_url, forks_url, git_commits_url,
      git_refs_url, git_tags_url, hooks_url, html_url, issue_comment_url, issue_events_url, issues_url, keys_url,
      labels_url, languages_url, merges_url, milestones_url, notifications_url, pulls_url, releases_url,
      stargazers_url, statuses_url, subscribers_url, subscription_url, tags_url, teams_url, trees_url, url;
  std::optional<std::string> homepage, language;
  // watchers_count repeats the star count in GitHub's answers; subscribers_count holds the actual
  // watchers. size is in kilobytes.
  std::uint64_t forks_count = 0, stargazers_count = 0, watchers_count = 0, size = 0;
  std::string default_branch;
  // GitHub counts open pull requests here as well.
  std::uint64_t open_issues_count = 0;
  // An empty optional means the answer gave no topics key or null; an empty vector means a
  // repository without topics.
  std::optional<std::vector<std::string>> topics;
  bool has_issues = false, has_projects = false, has_wiki = false, has_pages = false, has_downloads = false;
  // Testing the optional itself only tells whether a value came: it is true even when the value
  // held is false. Use value_or(false) or compare the content; the merge flags below need the same
  // care.
  std::optional<bool> archived;
  std::string pushed_at, created_at, updated_at;
  // Describes what the requesting user may do, so it depends on the credentials and can be missing
  // for anonymous requests.
  std::optional<permissions_t> permissions;
  std::optional<bool> allow_rebase_merge, allow_squash_merge, allow_merge_commit;
  std::optional<std::uint64_t> subscribers_count, network_count;
  std::optional<license_t> license;
  std::optional<organization_t> organization;
};

// A repository with the fork's parent and source.
struct repository_t : basic_repository_t {
  // parent is the repository forked from directly, source the root of the fork network: if C was
  // forked from B and B from A, then C has parent B and source A. Both use the basic type, which
  // ends the nesting after one level; std::optional could not hold the still incomplete
  // repository_t.
  std::optional<basic_repository_t> parent, source;
};
}  // namespace repos

namespace git_data {
// What a ref points at. For an annotated tag, type is "tag" and sha names the tag object, not the
// commit, so another lookup is needed to reach the commit.
struct object_t {
  std::string type, sha, url;
};

struct ref_t {
  // ref holds the full name, such as "refs/tags/v1", whereas get_ref takes "tags/v1" without the
  // leading "refs/".
  std::string ref, url;
  object_t object;
};
}  // namespace git_data
}  // namespace gh

// These macros specialize templates in Boost's namespaces, so they must stay outside gh and name
// each type in full. This form deduces the member types; the listed order is the order in which
// Fusion visits them.
BOOST_FUSION_ADAPT_STRUCT(gh::owner_t, id, login, site_admin, type, avatar_url, events_url, followers_url,
                          following_url, gists_url, gravatar_id, html_url, organizations_url, received_events_url,
                          repos_url, starred_url, subscriptions_url, url)
BOOST_FUSION_ADAPT_STRUCT(gh::releases::asset_t, url, browser_download_url, id, name, label, state, content_type, size,
                          download_count, created_at, updated_at, uploader)
BOOST_FUSION_ADAPT_STRUCT(gh::releases::release_t, url, html_url, assets_url, upload_url, tarball_url, zipball_url, id,
                          tag_name, target_commitish, name, body, prerelease, created_at, published_at, author, assets)
BOOST_FUSION_ADAPT_STRUCT(gh::repos::permissions_t, admin, push, pull)
BOOST_FUSION_ADAPT_STRUCT(gh::repos::license_t, key, name, spdx_id, url)
BOOST_FUSION_ADAPT_STRUCT(gh::repos::organization_t, login, id, avatar_url, gravatar_id, url, html_url, followers_url,
                          following_url, gists_url, starred_url, subscriptions_url, organizations_url, repos_url,
                          events_url, received_events_url, type, site_admin)
BOOST_FUSION_ADAPT_STRUCT(gh::git_data::object_t, type, sha, url)
BOOST_FUSION_ADAPT_STRUCT(gh::git_data::ref_t, ref, url, object)

// The repository records have more members than the variadic form of the macro accepts: sequence form, with the
// 69 shared members written once.
#define KUZO_GH_BASIC_REPOSITORY_MEMBERS                    \
  (std::uint64_t, id)                                       \
  (std::string, full_name)                                  \
  (std::string, name)                                       \
  (bool, fork)                                              \
  (gh::owner_t, owner)                                      \
  (std::optional<std::string>, description)                 \
  (std::string, archive_url)                                \
  (std::string, assignees_url)                              \
  (std::string, blobs_url)                                  \
  (std::string, collaborators_url)                          \
  (std::string, comments_url)                               \
  (std::string, commits_url)                                \
  (std::string, compare_url)                                \
  (std::string, contents_url)                               \
  (std::string, contributors_url)                           \
  (std::string, deployments_url)                            \
  (std::string, downloads_url)                              \
  (std::string, events_url)                                 \
  (std::string, forks_url)                                  \
  (std::string, git_commits_url)                            \
  (std::string, git_refs_url)                               \
  (std::string, git_tags_url)                               \
  (std::string, hooks_url)                                  \
  (std::string, html_url)                                   \
  (std::string, issue_comment_url)                          \
  (std::string, issue_events_url)                           \
  (std::string, issues_url)                                 \
  (std::string, keys_url)                                   \
  (std::string, labels_url)                                 \
  (std::string, languages_url)                              \
  (std::string, merges_url)                                 \
  (std::string, milestones_url)                             \
  (std::string, notifications_url)                          \
  (std::string, pulls_url)                                  \
  (std::string, releases_url)                               \
  (std::string, stargazers_url)                             \
  (std::string, statuses_url)                               \
  (std::string, subscribers_url)                            \
  (std::string, subscription_url)                           \
  (std::string, tags_url)                                   \
  (std::string, teams_url)                                  \
  (std::string, trees_url)                                  \
  (std::string, url)                                        \
  (std::optional<std::string>, homepage)                    \
  (std::optional<std::string>, language)                    \
  (std::uint64_t, forks_count)                              \
  (std::uint64_t, stargazers_count)                         \
  (std::uint64_t, watchers_count)                           \
  (std::uint64_t, size)                                     \
  (std::string, default_branch)                             \
  (std::uint64_t, open_issues_count)                        \
  (std::optional<std::vector<std::string>>, topics)         \
  (bool, has_issues)                                        \
  (bool, has_projects)                                      \
  (bool, has_wiki)                                          \
  (bool, has_pages)                                         \
  (bool, has_downloads)                                     \
  (std::optional<bool>, archived)                           \
  (std::string, pushed_at)                                  \
  (std::string, created_at)                                 \
  (std::string, updated_at)                                 \
  (std::optional<gh::repos::permissions_t>, permissions)    \
  (std::optional<bool>, allow_rebase_merge)                 \
  (std::optional<bool>, allow_squash_merge)                 \
  (std::optional<bool>, allow_merge_commit)                 \
  (std::optional<std::uint64_t>, subscribers_count)         \
  (std::optional<std::uint64_t>, network_count)             \
  (std::optional<gh::repos::license_t>, license)            \
  (std::optional<gh::repos::organization_t>, organization)

BOOST_FUSION_ADAPT_STRUCT(gh::repos::basic_repository_t, KUZO_GH_BASIC_REPOSITORY_MEMBERS)
BOOST_FUSION_ADAPT_STRUCT(gh::repos::repository_t, KUZO_GH_BASIC_REPOSITORY_MEMBERS
                          (std::optional<gh::repos::basic_repository_t>, parent)
                          (std::optional<gh::repos::basic_repository_t>, source))
#undef KUZO_GH_BASIC_REPOSITORY_MEMBERS
