#include "cloud/seafile_ignore.hpp"

#include "qeb/file.hpp"

namespace lacuret::file_synchronization {
namespace fs = std::filesystem;

namespace {
const char* const IGNORE_FILE = "seafile-ignore.txt";
}

void create_or_remove_seafile_ignore(bool sync_build, fs::path project, std::string target) {
  if (sync_build)
    remove_ignore_build_dir_seafile(std::move(project));
  else
    ignore_build_dir_seafile(std::move(project), std::move(target));
}

void ignore_build_dir_seafile(fs::path project, std::string /*target*/) {
  // Rewritten only when it changes, so a build does not touch a project file at every run.
  qeb::file::write_if_changed((project / IGNORE_FILE).string(), "build/");
}

void remove_ignore_build_dir_seafile(fs::path project) {
  // A missing file is no error; any other failure raises the file system's error.
  fs::remove(project / IGNORE_FILE);
}
}  // namespace lacuret::file_synchronization
