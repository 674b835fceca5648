#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace lacuret {
// One entry met by `walk_tree`.
struct tree_entry {
  const std::string& path;    // the root as given, a separator and `relative`
  std::string_view relative;  // relative to the root, elements separated by '/'
  std::string_view name;      // the last element of `relative`
  bool is_symlink;
  bool is_directory;     // a directory itself, not a symbolic link to one: the walk enters it unless told not to
  bool is_regular_file;  // a regular file itself; FIFOs, sockets and devices are neither this nor a directory
  int parent_fd;         // the open directory holding the entry, for *at() calls on `name`

  // Whether the entry is a directory once symbolic links are followed.
  bool leads_to_directory() const;
  // Whether the entry is a regular file once symbolic links are followed: only such a file may be read whole. A
  // FIFO would block the reader, a device such as /dev/zero never end it, and a dangling link holds nothing.
  bool leads_to_regular_file() const;
};

// Visits every entry below `root`, depth first in the file system's directory order and without following
// symbolic links: the entries, order and errors of std::filesystem::recursive_directory_iterator, without
// building a path object for each entry. `visit` returns whether to enter a directory entry (ignored for others).
void walk_tree(const std::filesystem::path& root, const std::function<bool(const tree_entry&)>& visit);
}  // namespace lacuret
