/*
 * Brings one release archive from a URL to a finished folder: download, unpack into scratch space,
 * check that the wanted folder is there, then swap it in. The old destination is removed only once
 * the new content has unpacked without an error. A failure in any step reaches one handler, which
 * prints the diagnostic, clears the scratch space and throws an error that names only the release.
 */
#include "web/upgrade_shipping.hpp"

#include <iostream>
#include <stdexcept>

#include <boost/exception/diagnostic_information.hpp>

#include "console/spin_loader.hpp"
#include "console/symbols.hpp"
#include "web/download.hpp"
#include "web/zip_archive.hpp"

namespace dorvel {
namespace fs = std::filesystem;

namespace {
// Must not return a negative value: the unpacking would stop there with result 0, and
// unpack_and_move would take the partial folder for a whole one.
int quietly(const char*, void*) { return 0; }

// The upgrade runs before the command line is read, so before -v: like its other lines, this one always shows.
void name_skipped(const char* entry, const char* why, void*) {
  std::cout << "Skipped " << entry << ": " << why << "." << std::endl;
}

void unpack_and_move(const fs::path& archive, const fs::path& scratch, const fs::path& root,
                     const fs::path& destination) {
  // A symbolic link left at an entry's path by an earlier run would stop the unpacking with -24.
  fs::remove_all(scratch);
  const int result = detail::extract(archive, scratch);
  // A partly unpacked archive must not become the destination.
  if (result < 0)
    throw std::runtime_error("Unpacking " + archive.string() + " failed: " +
                             (zip_strerror(result) != nullptr ? zip_strerror(result) : "unknown error"));
  if (!fs::is_directory(scratch / root))
    throw std::runtime_error("The archive " + archive.string() + " has no folder " + root.string());
  fs::remove_all(destination);
  if (destination.has_parent_path()) fs::create_directories(destination.parent_path());
  // A rename cannot cross file systems, so download_dir and destination have to lie on the same
  // one.
  fs::rename(scratch / root, destination);
  fs::remove_all(scratch);
}
}  // namespace

void download(const std::string& url, const fs::path& file, const std::string& sha1, bool verify,
              const std::optional<zzqt::Authentication>& credentials) {
  const zzqt::download::style lines{[]() -> std::ostream& { return std::cout; },
                                    []() -> std::ostream& { return std::cout; }, "exepected"};
  zzqt::download::to_file(url, file, sha1, verify, credentials, lines);
}

void ship(const std::string& name, const std::string& url, const std::string& sha1, const fs::path& destination,
          const fs::path& root, const std::optional<std::string>& title, const fs::path& download_dir, bool verify,
          const std::optional<zzqt::Authentication>& credentials) {
  // name becomes a file name and a folder name, so it must be a single path component: "v1.2.3"
  // gives v1.2.3.zip and v1.2.3.
  const fs::path archive = download_dir / (name + ".zip");
  const fs::path scratch = download_dir / name;
  cli_widgets::spin_loader spinner(std::cout);
  try {
    if (title) std::cout << *title << "." << std::endl;
    spinner.launch();
    download(url, archive, sha1, verify, credentials);
    unpack_and_move(archive, scratch, root, destination);
    spinner.stop(title.value_or("") + " done.", false);
  } catch (...) {
    spinner.stop(std::string(lacuret::console_symbols::dot()) + " [err] " + title.value_or("") + ".", true);
    std::cout << boost::current_exception_diagnostic_information(true) << std::endl;
    // With the error_code form a failed cleanup cannot throw in place of the error below.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    throw std::runtime_error("Impossible to ship " + name);
  }
}

namespace detail {
int extract(const fs::path& archive, const fs::path& directory) {
  zip_extract_report report;
  report.skipped = name_skipped;
  return zip_extract_reporting(archive.c_str(), directory.c_str(), quietly, nullptr, report);
}
}  // namespace detail
}  // namespace dorvel
