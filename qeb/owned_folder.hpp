#pragma once
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace qeb::file {
// A folder kuzo owns (a build folder, a sysroot), reached by descriptors: it is opened once, refusing a link in its
// own place, and what lies below it is reached by opening one folder at a time from it, refusing a link at each
// step. Its contents may come with a cloned repository, and another process may exchange a folder on the way for
// a link at any moment: what is removed or touched through it stays below it.
class owned_folder {
 public:
  // Opens `path` (the working folder when empty); the folders above it may be links the user made. Not open when it is missing, a link or no
  // folder: then nothing is found below it and nothing is removed (and `remove_all` finds nothing left when it is
  // missing).
  explicit owned_folder(const std::filesystem::path& path);
  ~owned_folder();
  owned_folder(const owned_folder&) = delete;
  owned_folder& operator=(const owned_folder&) = delete;

  bool is_open() const { return fd_ >= 0; }

  // Whether `relative` names something below a folder by plain names alone: not absolute, not empty, no empty
  // name, no "." or "..", no NUL.
  static bool is_plain_relative(std::string_view relative);

  // The status of what `relative` names, not followed if a link; nothing when it is missing, when `relative` is not
  // plain, or when a folder on the way is a link or no folder.
  std::optional<struct stat> status(std::string_view relative) const;

  // Removes what `relative` names (a file or a link, never a folder). False, with errno set, when it was not
  // removed: missing, not plain, a folder, or a link or no folder on the way.
  bool remove(std::string_view relative) const;

  // Removes what `relative` names, and when it is a folder everything in it, each folder inside opened from the one
  // holding it: a link inside is removed, never followed. True when nothing is left there (or nothing was); false,
  // with errno set, when something could not be removed or `relative` is not plain.
  bool remove_all(std::string_view relative) const;

  // Removes the folders on the way to `relative`, from the deepest up, as long as they are empty.
  void remove_empty_folders_above(std::string_view relative) const;

  // Gives what `relative` names this modification time, never following a link; false with errno set when refused.
  bool set_modification_time(std::string_view relative, const timespec& time) const;

 private:
  int fd_ = -1;
  int open_error_ = 0;
};
}  // namespace qeb::file
