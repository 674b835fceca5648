#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "web/http.hpp"

namespace zzqt::download {
// Where the lines of one download go and how the hash message is worded; the tool installer and the
// self-upgrade differ only in these.
struct style {
  std::function<std::ostream&()> progress;  // "Checking if ..." and "Downloading ..." lines
  std::function<std::ostream&()> retries;   // one line per failed attempt
  std::string expected_word;                // the word before "hash : " in the hash message
};

// A path in double quotes, with '&' before an embedded double quote or '&'.
std::string quoted(const std::filesystem::path& path);

// Makes file hold the resource at url unless it is already up to date (exists; with verify, also has the
// SHA-1 hash). At most six attempts without pause; the file is written whole or not at all.
void to_file(const std::string& url, const std::filesystem::path& file, const std::string& hash, bool verify,
             const std::optional<Authentication>& authentication, const style& lines);
}  // namespace zzqt::download
