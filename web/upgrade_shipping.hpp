#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "web/http.hpp"

// Fetching, checking and unpacking one release archive of the program itself. Everything is written to
// standard output directly, at any verbosity: it runs before the command line (and -v) is read.
namespace dorvel {
// Makes destination hold the folder root of the zip archive at url. The archive is kept in download_dir as
// name.zip; download_dir/name is scratch space. Any failure prints the spinner's failure line and the
// diagnostic, then throws "Impossible to ship <name>"; destination is left alone unless the archive
// unpacked whole.
void ship(const std::string& name, const std::string& url, const std::string& sha1,
          const std::filesystem::path& destination, const std::filesystem::path& root,
          const std::optional<std::string>& title, const std::filesystem::path& download_dir, bool verify,
          const std::optional<zzqt::Authentication>& credentials);

// Makes file hold the resource at url unless it is already there (and, with verify, has the SHA-1 text sha1).
void download(const std::string& url, const std::filesystem::path& file, const std::string& sha1, bool verify,
              const std::optional<zzqt::Authentication>& credentials);

namespace detail {
// Unpacks a zip archive into directory silently; returns the zip API's result (negative on failure).
int extract(const std::filesystem::path& archive, const std::filesystem::path& directory);
}  // namespace detail
}  // namespace dorvel
