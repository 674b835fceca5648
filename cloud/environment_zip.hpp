#pragma once
#include <filesystem>
#include <functional>
#include <string>

// Environment descriptions: the machine image a build node is made from, packed into a reproducible zip.
namespace kuzo::cli {
struct environment_zip {
  std::string base64_zip;  // the archive bytes in Base64
  std::string hash;        // SHA-1 of the archive bytes, 40 lower-case hex digits
};

// The longest environment name (a description "<name>.pkr.js" of the distribution's environments directory) that
// is a prefix of target; empty when none fits.
std::string find_most_specialized_environment(const std::string& target);

// Packs one description (a file, or a directory of files) with the release of target stamped into it.
environment_zip prepare_environment_description_zip(const std::filesystem::path& description, std::string target);

namespace detail {
// The same choice over a given directory.
std::string find_most_specialized_environment(const std::filesystem::path& environments, const std::string& target);

// Stamps the release into the text of one file, in place.
using stamp_release = std::function<void(std::string& text)>;

// Packs a description, stamping a single file always and files of a directory when they end with ".pkr.js" or
// ".js.mustache". Entries carry a fixed time and come in byte order of their relative names, so the same files
// give the same bytes on every run, machine and time zone.
environment_zip pack_description(const std::filesystem::path& description, const stamp_release& stamp);
}  // namespace detail
}  // namespace kuzo::cli
