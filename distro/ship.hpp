#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "qeb/file_lock.hpp"
#include "web/http.hpp"

namespace lacuret::distro {
// Installs the file at url into target unless target's ".kuzo.done" marker holds hash and target exists; another
// kuzo installing the same target meanwhile is waited for (see lock_tool_home_entry).
// A ".zip" url is unpacked and its top folder (or the whole archive) becomes target; an archive that
// cannot be unpacked whole leaves target as it was, is removed and is downloaded once more. Failures
// raise "Impossible to ship <version>" and never write the marker.
void ship(const std::string& version, const std::string& url, const std::string& hash,
          const std::filesystem::path& target, const std::optional<std::filesystem::path>& top_folder,
          const std::optional<std::string>& title, const std::filesystem::path& download_dir, bool verify,
          const std::optional<zzqt::Authentication>& authentication);

// Keeps other kuzo processes from installing into target (a tool home entry) while it is held; says once, when it
// must wait, which entry it waits for.
qeb::file_lock lock_tool_home_entry(const std::filesystem::path& target);

// Makes file hold the resource at url unless it is up to date; retries, then throws.
void download(const std::string& url, const std::filesystem::path& file, const std::string& hash, bool verify,
              const std::optional<zzqt::Authentication>& authentication);

// Whether url names a zip archive: its path (without query or fragment) ends in exactly ".zip".
bool is_zip_url(const std::string& url);

namespace detail {
// What unpacking an archive came to: its code (negative on failure) and, on failure, why.
struct unpacked_t {
  int code = 0;
  std::string why;
  int error_number = 0;  // errno as the unpacking left it
};
// Unpacks a zip archive into directory, saying on the information stream which links it leaves out;
// leaves reporting a failure to the caller.
unpacked_t unpack(const std::filesystem::path& archive, const std::filesystem::path& directory);
// Unpacks a zip archive into directory; reports a failure on the error stream and returns its code.
int extract(const std::filesystem::path& archive, const std::filesystem::path& directory);
}  // namespace detail
}  // namespace lacuret::distro
