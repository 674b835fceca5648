#include "distro/ship.hpp"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <vector>

#include <boost/exception/diagnostic_information.hpp>

#include "console/log.hpp"
#include "console/spin_loader.hpp"
#include "console/symbols.hpp"
#include "distro/bundled_distribution.hpp"
#include "distro/done_marker.hpp"
#include "qeb/file_lock.hpp"
#include "qeb/input_error.hpp"
#include "qeb/machine_error.hpp"
#include "qeb/paths.hpp"
#include "web/download.hpp"
#include "web/zip_archive.hpp"

namespace lacuret::distro {
namespace fs = std::filesystem;

namespace {
const char* const done_marker = ".kuzo.done";

// How the waiting line names an entry: by its path in the tool home when it lies there.
std::string entry_name(const fs::path& target) {
  const fs::path inside = target.lexically_relative(get_kuzo_dir());
  if (inside.empty() || *inside.begin() == ".." || inside == ".") return target.string();
  return inside.generic_string();
}

int report_extracted(const char* filename, void*) {
  log::debug() << "extracted " << filename << std::endl;
  return 0;
}

// The failure lines of an unpacking, on the error stream.
void report_unpacking_failure(const detail::unpacked_t& unpacked) {
  log::error() << "An error while extracting the files occurred : " << unpacked.why
               << " extraction_error_code :" << unpacked.code << std::endl;
}

// What the user can do about an archive that could not be written out for lack of permission.
std::string permission_hint(const detail::unpacked_t& unpacked) {
  if (unpacked.why.find(std::strerror(EACCES)) == std::string::npos) return "";
  return " Probably the program cannot write there: you can choose where kuzo writes with the environment variable "
         "KUZO_HOME_DIR.";
}

// Links that stay inside the unpacked archive but point out of its top folder would point out of target
// once the folder is moved there: they go too, named like those the unpacking left out.
void remove_links_leaving(const fs::path& folder, const fs::path& top_folder) {
  std::vector<fs::path> leaving;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_symlink()) continue;
    const std::string name = it->path().lexically_relative(folder).generic_string();
    const std::string target = fs::read_symlink(it->path()).string();
    if (zip_link_stays_inside(name.c_str(), target.c_str())) continue;
    log::info() << "Skipped " << (top_folder / name).generic_string() << ": a link to " << target
                << " would point outside the folder." << std::endl;
    leaving.push_back(it->path());
  }
  for (const fs::path& link : leaving) fs::remove(link);
}

// Unpacks into a scratch directory and moves its top folder over target; target is untouched until the
// archive has been unpacked whole. An archive that does not unpack (a proxy's page served in its place, a
// download cut short) is removed and fetched once more, so a bad copy never blocks later runs.
void ship_archive(const std::string& version, const std::string& url, const std::string& hash, const fs::path& target,
                  const std::optional<fs::path>& top_folder, const fs::path& download_dir, bool verify,
                  const std::optional<zzqt::Authentication>& authentication, const fs::path& scratch) {
  const fs::path archive = download_dir / (version + ".zip");
  for (int attempt = 1;; ++attempt) {
    download(url, archive, hash, verify, authentication);
    fs::remove_all(scratch);
    const detail::unpacked_t unpacked = detail::unpack(archive, scratch);
    if (unpacked.code >= 0) break;
    fs::remove(archive);
    fs::remove_all(scratch);
    if (attempt == 2)
      throw qeb::input_error("The archive " + zzqt::download::quoted(archive) + " downloaded from " + url +
                             " cannot be unpacked (" + unpacked.why + "): it was removed." +
                             permission_hint(unpacked));
    log::info() << "Downloading " << version << " once more: its archive cannot be unpacked (" << unpacked.why
                << ")." << std::endl;
  }
  const fs::path unpacked = top_folder ? scratch / *top_folder : scratch;
  if (!fs::is_directory(unpacked))
    throw qeb::input_error("The archive " + url + " has no folder " + zzqt::download::quoted(top_folder.value_or("")));
  if (top_folder) remove_links_leaving(unpacked, *top_folder);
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
  check_fetchable(url);
  // Retries are attempts, shown at -v only: the one that fails for good ends the shipping with its cause.
  const zzqt::download::style lines{[]() -> std::ostream& { return log::debug(); },
                                    []() -> std::ostream& { return log::debug(); }, "expected"};
  zzqt::download::to_file(url, file, hash, verify, authentication, lines);
}

qeb::file_lock lock_tool_home_entry(const fs::path& target) {
  return qeb::file_lock(qeb::lock_file_beside(target), [&target] {
    log::info() << "Waiting for another kuzo to finish installing " << entry_name(target) << std::endl;
  });
}

void ship(const std::string& version, const std::string& url, const std::string& hash, const fs::path& target,
          const std::optional<fs::path>& top_folder, const std::optional<std::string>& title,
          const fs::path& download_dir, bool verify, const std::optional<zzqt::Authentication>& authentication) {
  cli_widgets::spin_loader spinner(log::verbosity <= 1 ? std::cout : log::nowhere_sink());
  const std::string shown = title.value_or("");
  // Beside the target and used only under its lock: another kuzo shipping the same version into another
  // distribution's folder unpacks into a scratch folder of its own.
  const fs::path scratch = fs::path(target.string() + ".kuzo-unpacking");
  // A marker whose target has gone (removed by hand, or a file marker left alone) is not done.
  const auto done = [&] {
    std::error_code missing;
    return is_already_done(target, hash, done_marker) && fs::exists(target, missing);
  };
  // Held until the scratch folder is cleaned up after a failure too.
  std::optional<qeb::file_lock> installing;
  bool started = false;
  // A failure: a step that was shown with its title is said to have failed, one without a title leaves no line,
  // and a half-extracted scratch folder does not stay. The error that follows tells why, once.
  const auto stop_failed = [&] {
    if (started && title)
      spinner.stop(std::string(console_symbols::cross_mark()) + " [err] " + shown + ".", true);
    else
      spinner.erase();
    std::error_code ignored;
    if (installing && is_zip_url(url)) fs::remove_all(scratch, ignored);
  };
  const auto impossible = [&](const std::string& cause) {
    const auto end = cause.find_last_not_of(" \n");
    return "Impossible to ship " + version + ": " + cause.substr(0, end == std::string::npos ? 0 : end + 1);
  };
  try {
    if (done()) return;
    check_fetchable(url);
    installing.emplace(lock_tool_home_entry(target));
    // Another kuzo may have shipped it while this one waited.
    if (done()) return;
    if (title) log::info() << *title << "." << std::endl;
    spinner.launch();
    started = true;
    if (is_zip_url(url))
      ship_archive(version, url, hash, target, top_folder, download_dir, verify, authentication, scratch);
    else
      ship_file(url, hash, target, verify, authentication);
    write_already_done(target, hash, done_marker);
    spinner.stop(shown + " done.", false);
  } catch (const distribution_not_found&) {
    throw;  // nothing was started: the message is all there is to say
  } catch (const qeb::input_error&) {
    // The message already says what is wrong with the download: it ends the command as it is.
    stop_failed();
    throw;
  } catch (const qeb::machine_error& error) {
    // The machine or the network failed (an unreachable host, a full disk): what it stopped, and its cause.
    stop_failed();
    throw qeb::machine_error(impossible(error.what()));
  } catch (const fs::filesystem_error& error) {
    // A folder of the tool home that cannot be made or written (a file in its place, no permission): its text
    // names the path.
    stop_failed();
    throw qeb::machine_error(impossible(error.what()));
  } catch (...) {
    stop_failed();
    log::error() << boost::current_exception_diagnostic_information(true) << std::endl;
    throw std::runtime_error("Impossible to ship " + version);
  }
}

namespace detail {
namespace {
void on_skipped(const char* entry, const char* why, void*) {
  log::info() << "Skipped " << entry << ": " << why << "." << std::endl;
}

void on_refused(const char* entry, const char* why, void* arg) {
  std::string& reason = *static_cast<std::string*>(arg);
  reason = *entry != '\0' ? std::string(entry) + ": " + why : why;
}
}  // namespace

unpacked_t unpack(const fs::path& archive, const fs::path& directory) {
  unpacked_t unpacked;
  zip_extract_report report{on_skipped, on_refused, &unpacked.why};
  errno = 0;
  unpacked.code = zip_extract_reporting(archive.c_str(), directory.c_str(), report_extracted, nullptr, report);
  unpacked.error_number = errno;
  return unpacked;
}

int extract(const fs::path& archive, const fs::path& directory) {
  const unpacked_t unpacked = unpack(archive, directory);
  if (unpacked.code < 0) report_unpacking_failure(unpacked);
  return unpacked.code;
}
}  // namespace detail
}  // namespace lacuret::distro
