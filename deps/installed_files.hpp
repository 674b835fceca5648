#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qeb::file {
class owned_folder;
}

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
    std::map<std::string, file> files;  // by path relative to the sysroot, as the marker
  };

  // Reads the record of the sysroot; a missing or damaged one is an empty record, and so is one naming anything but
  // plain paths below the sysroot (a "..", an absolute path, a NUL): the files it names stay.
  explicit installed_files(std::filesystem::path sysroot);

  // The files of one dependency leave the sysroot (those another dependency also installed stay): its next install
  // then copies every file, whatever the times of the files left from another version. The record is written
  // before the first removal.
  void remove_files_of(const std::string& identity);

  // After one dependency was built and installed from `build_dir` (its install_manifest.txt), `started` being the
  // file system's time when its build began. Each file of the sysroot that it installed with other content than
  // before, with a time not newer than `started`, gets a newer one, as a build from nothing would give it: the end
  // of the second CMake gave it when that is late enough (its next install then finds it up to date), else the
  // time of its install. One installed again with the same content gets no older time than its recorded copy had
  // (what was built before that copy came may not have been built since). A time is never moved back, and a link is
  // never followed. Files it installed before and no longer does leave the sysroot. The record is written.
  void record_install(const std::string& identity, const std::filesystem::path& build_dir, std::int64_t started,
                      const std::string& marker = {});

  // Every dependency the record holds that is not among `present` leaves the sysroot with its files and its built
  // marker. The record is written.
  void keep_only(const std::set<std::string>& present);

  const std::map<std::string, dependency>& dependencies() const { return dependencies_; }

  // The record of a sysroot: written whenever a file comes into the sysroot, leaves it or changes there.
  static std::filesystem::path record_of(const std::filesystem::path& sysroot);

  // The dependencies whose copy of a file another dependency covered, and whose file left with the other: removed
  // with their built marker, they are to be installed again. Emptied by taking.
  std::set<std::string> take_to_reinstall();

 private:
  void remove_unclaimed(const std::map<std::string, file>& files, const std::string& owner);
  // Whether the file at `path` is what one of `claimants` installed there.
  bool holds_a_claimants_copy(const qeb::file::owned_folder& sysroot, const std::string& name,
                              const std::vector<std::string>& claimants);
  void make_newer_than_what_read_another_copy(const qeb::file::owned_folder& sysroot, const std::string& name,
                                              const std::vector<std::string>& claimants);
  void reinstall(const qeb::file::owned_folder& sysroot, const std::string& identity, const std::string& name);
  // What install_manifest.txt of `build_dir` names in the sysroot, as the record keeps it (`before`: as it was).
  std::map<std::string, file> files_in_manifest(const std::filesystem::path& build_dir,
                                                const std::map<std::string, file>& before, std::int64_t started) const;
  file file_as_installed(const qeb::file::owned_folder& sysroot, const std::string& name, const struct stat& status,
                         const file* was, std::int64_t started) const;
  void save();

  std::filesystem::path sysroot_;
  std::map<std::string, dependency> dependencies_;
  std::string saved_;
  std::set<std::string> to_reinstall_;
};
}  // namespace lacuret
