#include "deps/fetch_cache.hpp"

#include <algorithm>
#include <stdexcept>

#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "qeb/json.hpp"
#include "qeb/machine_error.hpp"
#include "qeb/paths.hpp"

namespace lacuret {
namespace fs = std::filesystem;

void check_github_name(const std::string& name, const dep& d, std::size_t max_length) {
  const bool allowed = std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
  if (name.empty() || name == "." || name == ".." || !allowed)
    throw qeb::input_error("Invalid GitHub name \"" + name + "\" in the dependency " + d.uri +
                           " : only letters, digits, '.', '-' and '_' are allowed");
  // GitHub's own limits; a longer name could also exceed the file system's, far from the cause.
  if (name.size() > max_length)
    throw qeb::input_error("Invalid GitHub name \"" + name + "\" in the dependency " + d.uri + " : longer than " +
                           std::to_string(max_length) + " characters");
}

void check_commit_id(const std::string& commit, const dep& d) {
  const bool hex = std::all_of(commit.begin(), commit.end(), [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (commit.size() != 40 || !hex)
    throw qeb::input_error("Invalid commit id \"" + commit + "\" received for " + d.uri +
                           " : expected 40 hexadecimal digits");
}

fs::path get_download_cache(const dep& d) {
  const auto organization = d.get_gh_organization();
  const auto name = d.get_gh_name();
  check_github_name(organization, d, max_github_owner_length);
  check_github_name(name, d, max_github_repository_length);
  const auto directory = d.partial_remote_uri.empty() ? name : name + "_" + d.get_name();
  return distro::get_kuzo_dir() / "gh" / organization / directory;
}

fs::path fetch_db_path(const dep& d) { return get_download_cache(d) / "fetch.db"; }

fetch_db_t read_fetch_db(const fs::path& file) {
  // Only a file kuzo wrote is read: a link or a FIFO there holds no record, and is replaced when the next one is
  // written.
  std::error_condition unreadable;
  const std::string text = qeb::file::to_string(file.string(), unreadable, qeb::file::links::refused);
  if (unreadable == std::errc::no_such_file_or_directory || unreadable == qeb::file::not_a_regular_file()) return {};
  if (unreadable) throw qeb::machine_error("Reading File " + file.string() + " error " + unreadable.message());
  // A cache file someone edited or cut short: naming it says what to remove.
  return qeb::json::read_given<fetch_db_t>(text, "Error in " + file.string());
}

void write_fetch_db(const fs::path& file, const fetch_db_t& db) {
  fs::create_directories(file.parent_path());
  // A rebuild with nothing changed writes (and syncs) nothing.
  qeb::file::write_if_changed(file.string(), qeb::json::to_json(db).dump());
}
}  // namespace lacuret
