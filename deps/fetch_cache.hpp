#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "deps/repo_deps.hpp"
#include "qeb/fusion_members.hpp"

namespace lacuret {
// How a reference was resolved; stored as its number.
enum class fetch_t { default_branch = 1, branch = 2, tag = 3 };

// One remembered resolution of a reference.
struct fetch_info_t {
  fetch_t fetched_as = fetch_t::default_branch;
  std::string commit_sha1;
  std::optional<std::string> dl_endpoint;   // web root the archive came from
  std::optional<std::string> api_endpoint;  // API root the reference was resolved against
};

// Reference text ("" for the default branch) -> its last resolution.
using fetch_db_t = std::map<std::string, fetch_info_t>;

// <tool home>/gh/<organisation>/<repository>, or .../<repository>_<display name> for one directory of a
// repository. Refuses organisation and repository names that could leave that directory.
std::filesystem::path get_download_cache(const dep& d);
std::filesystem::path fetch_db_path(const dep& d);

// The cache file's records; none when the file does not exist. A broken file stops with its error.
fetch_db_t read_fetch_db(const std::filesystem::path& file);
// Writes the whole map compactly, through a temporary file, so an interrupted write keeps the old records; an
// unchanged file is left alone.
void write_fetch_db(const std::filesystem::path& file, const fetch_db_t& db);

constexpr std::size_t max_github_owner_length = 39;
constexpr std::size_t max_github_repository_length = 100;
// Raises qeb::input_error unless name is a usable path component made of letters, digits, ".", "-" and "_", at
// most max_length characters long.
void check_github_name(const std::string& name, const dep& d, std::size_t max_length);
// Raises qeb::input_error unless commit is 40 hexadecimal digits.
void check_commit_id(const std::string& commit, const dep& d);
}  // namespace lacuret

BOOST_FUSION_ADAPT_STRUCT(lacuret::fetch_info_t, fetched_as, commit_sha1, dl_endpoint, api_endpoint)
