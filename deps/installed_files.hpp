#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace lacuret {
// What each dependency installed into a sysroot, kept beside what it installed: a file a dependency no longer
// installs, and every file of a dependency no longer required, leaves the sysroot, as a build from nothing would
// not have it; a file installed again is newer than what was built before it only when its content changed.
class installed_files {
 public:
  struct file {
    bool link = false;  // a symbolic link CMake made: never followed, only removed
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t inode = 0;
    std::string sha1;  // of the content, for regular files
  };
  struct dependency {
    std::string marker;  // its built marker, removed with it; empty for a local dependency
    std::map<std::string, file> files;
  };

  // Reads the record of the sysroot; a missing or damaged one is an empty record.
  explicit installed_files(std::filesystem::path sysroot);

  // The files of one dependency leave the sysroot (those another dependency also installed stay): its next install
  // then copies every file, whatever the times of the files left from another version. The record is written
  // before the first removal.
  void uninstall(const std::string& identity);

  // After one dependency was built and installed from `build_dir` (its install_manifest.txt), `started` being the
  // file system's time when its build began. Each file of the sysroot that it installed with other content than
  // before, with a time not newer than `started`, gets a newer one, as a build from nothing would give it: the end
  // of the second CMake gave it when that is late enough (its next install then finds it up to date), else the
  // time of its install. A time is never moved back, and a link is never followed. Files it installed before and no
  // longer does leave the sysroot. The record is written.
  void settle(const std::string& identity, const std::filesystem::path& build_dir, std::int64_t started,
              const std::string& marker = {});

  // Every dependency the record holds that is not among `present` leaves the sysroot with its files and its built
  // marker. The record is written.
  void keep_only(const std::set<std::string>& present);

  const std::map<std::string, dependency>& dependencies() const { return dependencies_; }

 private:
  void remove_unclaimed(const std::map<std::string, file>& files, const std::string& owner);
  void save();

  std::filesystem::path sysroot_;
  std::map<std::string, dependency> dependencies_;
  std::string saved_;
};
}  // namespace lacuret
