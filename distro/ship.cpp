#include "distro/ship.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include <boost/exception/diagnostic_information.hpp>

#include "console/log.hpp"
#include "console/spin_loader.hpp"
#include "console/symbols.hpp"
#include "distro/done_marker.hpp"
#include "web/download.hpp"
#include "web/zip_archive.hpp"

namespace lacuret::distro {
namespace fs = std::filesystem;

namespace {
const char* const done_marker = ".kuzo.done";

int report_extracted(const char* filename, void*) {
  log::debug() << "extracted " << filename << std::endl;
  return 0;
}

// Unpacks into a scratch directory and moves its top folder over target; target is untouched until the
// archive has been unpacked whole.
void ship_archive(const std::string& version, const std::string& url, const std::string& hash, const fs::path& target,
                  const std::optional<fs::path>& top_folder, const fs::path& download_dir, bool verify,
                  const std::optional<zzqt::Authentication>& authentication, const fs::path& scratch) {
  download(url, download_dir / (version + ".zip"), hash, verify, authentication);
  fs::remove_all(scratch);
  const int extracted = detail::extract(download_dir / (version + ".zip"), scratch);
  if (extracted < 0)
    throw std::runtime_error("Unpacking " + url + " failed with code " + std::to_string(extracted));
  const fs::path unpacked = top_folder ? scratch / *top_folder : scratch;
  if (!fs::is_directory(unpacked))
    throw std::runtime_error("The archive " + url + " has no folder " + zzqt::download::quoted(top_folder.value_or("")));
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  fs::remove_all(target);
  fs::rename(unpacked, target);
  fs::remove_all(scratch);
}

void ship_file(const std::string& url, const std::string& hash, const fs::path& target, bool verify,
               const std::optional<zzqt::Authentication>& authentication) {
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  fs::remove_all(target);
  download(url, target, hash, verify, authentication);
}
}  // namespace

bool is_zip_url(const std::string& url) {
  const std::string path = url.substr(0, url.find_first_of("?#"));
  return fs::path(path.substr(path.find_last_of('/') + 1)).extension() == ".zip";
}

void download(const std::string& url, const fs::path& file, const std::string& hash, bool verify,
              const std::optional<zzqt::Authentication>& authentication) {
  const zzqt::download::style lines{[]() -> std::ostream& { return log::debug(); },
                                    []() -> std::ostream& { return log::error(); }, "expected"};
  zzqt::download::to_file(url, file, hash, verify, authentication, lines);
}

void ship(const std::string& version, const std::string& url, const std::string& hash, const fs::path& target,
          const std::optional<fs::path>& top_folder, const std::optional<std::string>& title,
          const fs::path& download_dir, bool verify, const std::optional<zzqt::Authentication>& authentication) {
  cli_widgets::spin_loader spinner(log::verbosity <= 1 ? std::cout : log::nowhere_sink());
  const std::string shown = title.value_or("");
  const fs::path scratch = download_dir / version;
  try {
    // A marker whose target has gone (removed by hand, or a file marker left alone) is not done.
    std::error_code missing;
    if (is_already_done(target, hash, done_marker) && fs::exists(target, missing)) return;
    if (title) log::info() << *title << "." << std::endl;
    spinner.launch();
    if (is_zip_url(url))
      ship_archive(version, url, hash, target, top_folder, download_dir, verify, authentication, scratch);
    else
      ship_file(url, hash, target, verify, authentication);
    write_already_done(target, hash, done_marker);
    spinner.stop(shown + " done.", false);
  } catch (...) {
    spinner.stop(std::string(console_symbols::cross_mark()) + " [err] " + shown + ".", true);
    log::error() << boost::current_exception_diagnostic_information(true) << std::endl;
    std::error_code ignored;
    if (is_zip_url(url)) fs::remove_all(scratch, ignored);
    throw std::runtime_error("Impossible to ship " + version);
  }
}

namespace detail {
int extract(const fs::path& archive, const fs::path& directory) {
  errno = 0;
  const int result = zip_extract(archive.c_str(), directory.c_str(), report_extracted, nullptr);
  if (result < 0) {
    const int error = errno;
    log::error() << "An error while extracting the files occurred : " << std::strerror(error)
                 << " extraction_error_code :" << result << std::endl;
    if (error == EACCES)
      log::error() << "Probably the program cannot write to the root of the disk. \n You can choose where kuzo writes "
                      "by changing this environment variable: $env:KUZO_HOME_DIR ";
  }
  return result;
}
}  // namespace detail
}  // namespace lacuret::distro
