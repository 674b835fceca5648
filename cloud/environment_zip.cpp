/*
 * Chooses an environment description by target name and packs it into an in-memory zip, returned
 * as Base64 with a SHA-1 of the archive. The public functions supply the distribution's directory
 * and the release stamping, and the detail functions do the work on whatever directory and
 * callback they get. Packing reads each file, stamps it where its name asks for it, adds it as an
 * entry and finally copies the archive out. Fixed times, sorted names and a fixed compression
 * level keep the bytes, and so the hash, repeatable.
 */
#include "cloud/environment_zip.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

#include "distro/distro.hpp"
#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "web/base64.hpp"
#include "web/release_info.hpp"
#include "web/sha1.hpp"
#include "web/zip_archive.hpp"

namespace kuzo::cli {
namespace fs = std::filesystem;

namespace {
constexpr char description_suffix[] = ".pkr.js";
// 2021-05-26 10:58:38 UTC: every entry carries it, whatever the file's own time.
constexpr std::time_t fixed_entry_time = 1622026718;
// Part of the archive's bytes: another level changes the hash of unchanged descriptions.
constexpr int compression_level = 6;

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The name without its last two extensions, a leading dot counting as one ("linux.pkr.js" -> "linux",
// ".pkr.js" -> "").
std::string stem_of_stem(std::string name) {
  for (int i = 0; i < 2; ++i)
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

[[noreturn]] void zip_failure(int code) {
  const char* text = zip_strerror(code);
  throw std::runtime_error(std::string("Cannot write the environment description zip: ") +
                           (text ? text : std::to_string(code).c_str()));
}

void check(int code) {
  // The zip calls report failure as a negative code, so zero and positive results pass.
  if (code < 0) zip_failure(code);
}

struct close_zip {
  void operator()(zip_t* zip) const { zip_stream_close(zip); }
};

void add_entry(zip_t* zip, const std::string& name, const std::string& content) {
  check(zip_entry_open(zip, name.c_str()));
  // Called for empty content too: the writer then only sets the time.
  check(zip_entry_write_set_time(zip, content.data(), content.size(), &fixed_entry_time));
  check(zip_entry_close(zip));
}

// Every non-directory file below dir with its "/"-separated relative name, in byte order of the names.
std::vector<std::pair<std::string, fs::path>> files_below(const fs::path& dir) {
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // status() follows links while the iterator does not descend into them, so a link to a
    // directory adds nothing.
    if (fs::is_directory(entry.status())) continue;
    files.emplace_back(entry.path().lexically_relative(dir).generic_string(), entry.path());
  }
  // Directory iteration has no defined order; without the sort the same files could give different
  // archives.
  std::sort(files.begin(), files.end());
  return files;
}
}  // namespace

namespace detail {
std::string find_most_specialized_environment(const fs::path& environments, const std::string& target) {
  std::string chosen;
  for (const auto& entry : fs::directory_iterator(environments)) {
    const std::string file_name = entry.path().filename().string();
    if (!ends_with(file_name, description_suffix)) continue;
    // sizeof counts the terminating null, hence the minus 1: "linux.pkr.js" has 12 characters,
    // less 7 leaves "linux".
    const std::string name = file_name.substr(0, file_name.size() - (sizeof description_suffix - 1));
    // With "linux" and "linux-x64" present, the target "linux-x64-gcc" gets "linux-x64". Two
    // prefixes of equal length are the same text, so iteration order cannot change the result. A
    // file named just ".pkr.js" gives an empty name, which is never longer than chosen.
    if (target.rfind(name, 0) == 0 && name.size() > chosen.size()) chosen = name;
  }
  return chosen;
}

environment_zip pack_description(const fs::path& description, const stamp_release& stamp) {
  std::error_code error;
  const fs::file_status status = fs::status(description, error);
  if (error || !fs::exists(status))
    throw qeb::input_error("No image configuration exists for environment " +
                             stem_of_stem(description.filename().string()) + " you can create on in " +
                             description.parent_path().string());

  std::unique_ptr<zip_t, close_zip> zip(zip_stream_open(nullptr, 0, compression_level, 'w'));
  if (!zip) zip_failure(-1);

  if (fs::is_directory(status)) {
    for (const auto& [name, path] : files_below(description)) {
      std::string text = qeb::file::to_string(path.string());
      // Other files of the directory go in byte for byte.
      if (ends_with(name, ".js.mustache") || ends_with(name, description_suffix)) stamp(text);
      add_entry(zip.get(), name, text);
    }
  } else {
    std::string text = qeb::file::to_string(description.string());
    stamp(text);
    add_entry(zip.get(), description.filename().string(), text);
  }

  void* buffer = nullptr;
  size_t size = 0;
  const ssize_t copied = zip_stream_copy(zip.get(), &buffer, &size);
  // Takes ownership before the result is checked, so the buffer is freed on the throwing path too.
  std::unique_ptr<void, decltype(&std::free)> owned(buffer, &std::free);
  if (copied < 0) zip_failure(static_cast<int>(copied));
  const std::string bytes(static_cast<const char*>(buffer), size);
  // The hash covers the raw archive, not its Base64 form.
  return environment_zip{zzqt::util::encode64(bytes), sha1::to_hex(sha1::hash(bytes))};
}
}  // namespace detail

environment_zip prepare_environment_description_zip(const fs::path& description, std::string target) {
  return detail::pack_description(
      description, [&target](std::string& text) { lacuret::expand_current_release_info_in_packer_file(text, target); });
}

std::string find_most_specialized_environment(const std::string& target) {
  return detail::find_most_specialized_environment(lacuret::distro::target_dir_from_tool("environments"), target);
}
}  // namespace kuzo::cli
