#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <unordered_set>
#include <vector>

#include "web/zip_internal.hpp"

using namespace zip_detail;

namespace {
constexpr std::uint32_t symlink_bit = 0x20000000;
constexpr std::uint32_t dos_directory_bit = 0x10;

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string> components(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (is_separator(c)) {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  return parts;
}

// Drops leading separators, empty, "." and ".." components; keeps one trailing separator.
std::string normalise_name(const std::string& name) {
  std::string joined;
  for (const std::string& part : components(name)) {
    if (part.empty() || part == "." || part == "..") continue;
    if (!joined.empty()) joined.push_back('/');
    joined += part;
  }
  if (!joined.empty() && is_separator(name.back())) joined.push_back('/');
  return joined;
}

// A link stays inside the unpacking directory when its target is relative and climbs with ".." only at
// its start, never above the root: then no chain of links can lead outside.
bool link_stays_inside(const std::string& entry_name, const std::string& target) {
  if (target.empty() || is_separator(target.front())) return false;
  long depth = static_cast<long>(components(entry_name).size()) - 1;  // directories above the link
  bool descending = false;
  for (const std::string& part : components(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (descending || --depth < 0) return false;
    } else {
      descending = true;
    }
  }
  return true;
}

struct unpacker {
  std::string root;  // dir with its trailing separator
  std::unordered_set<std::string> known_directories;

  // Creates the directories of path below root; refuses to pass through a link (-24).
  int make_parents(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i) {
      if (!is_separator(path[i])) continue;
      const std::string prefix = path.substr(0, i);
      if (known_directories.count(prefix)) continue;
      const bool below_root = i >= root.size();
      struct stat st {};
      if (::lstat(prefix.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
          known_directories.insert(prefix);
          continue;
        }
        if (S_ISLNK(st.st_mode) && below_root) return -24;
        if (!below_root && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          known_directories.insert(prefix);
          continue;
        }
        return -23;
      }
      if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return -23;
      known_directories.insert(prefix);
    }
    return 0;
  }
};

// Drops setuid, setgid and other-write; directories stay usable by their owner.
mode_t safe_mode(std::uint32_t external_attr, bool directory) {
  mode_t mode = static_cast<mode_t>((external_attr >> 16) & 07777);
  mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID | S_IWOTH));
  if (directory) mode |= S_IRWXU;
  return mode;
}

int write_file(const std::string& path, const unsigned char* data, size_t size, const central_entry& entry) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -19;
  bool ok = inflate_entry(data, size, entry, [fd](const char* bytes, size_t count) {
    while (count > 0) {
      const ssize_t n = ::write(fd, bytes, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes += n;
      count -= static_cast<size_t>(n);
    }
    return true;
  });
  ok = (::close(fd) == 0) && ok;
  return ok ? 0 : -19;
}

int extract_all(const unsigned char* data, size_t size, const std::string& dir,
                int (*on_extract)(const char*, void*), void* arg) {
  std::vector<central_entry> entries;
  if (!read_central_directory(data, size, entries)) return -1;
  unpacker state;
  state.root = dir;
  if (!is_separator(state.root.back())) state.root.push_back('/');
  if (state.root.size() > max_path) return -2;

  for (const central_entry& entry : entries) {
    if (entry.name.empty()) return -2;
    const std::string name = normalise_name(entry.name);
    const bool directory = (!entry.name.empty() && is_separator(entry.name.back())) ||
                           (entry.external_attr & dos_directory_bit) != 0;
    if (name.empty() && !directory) return -2;
    const std::string path = state.root + name;
    if (path.size() > max_path) return -2;
    if (const int made = state.make_parents(path); made != 0) return made;

    const unsigned host = entry.version_made_by >> 8;
    const bool unix_host = host == 3 || host == 19;
    struct stat existing {};
    const bool exists_as_link = ::lstat(path.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode);
    if (exists_as_link) return -24;  // never write through a link

    if (unix_host && (entry.external_attr & symlink_bit) != 0) {
      if (entry.uncompressed_size > max_path) return -18;
      std::string target;
      if (!inflate_entry(data, size, entry, [&target](const char* bytes, size_t count) {
            target.append(bytes, count);
            return target.size() <= max_path;
          }))
        return -18;
      if (!link_stays_inside(name, target)) return -24;
      if (::symlink(target.c_str(), path.c_str()) != 0) return -24;
    } else {
      if (!directory) {
        if (const int written = write_file(path, data, size, entry); written != 0) return written;
      }
      if ((entry.external_attr >> 16) != 0) {
        const std::string target = directory && path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1)
                                                                                     : path;
        if (::chmod(target.c_str(), safe_mode(entry.external_attr, directory)) != 0) return -20;
      }
    }
    if (on_extract != nullptr && on_extract(path.c_str(), arg) < 0) return 0;
  }
  return 0;
}
}  // namespace

int zip_stream_extract(const char* stream, size_t size, const char* dir,
                       int (*on_extract)(const char* filename, void* arg), void* arg) {
  if (stream == nullptr || dir == nullptr || *dir == '\0') return -1;
  return extract_all(reinterpret_cast<const unsigned char*>(stream), size, dir, on_extract, arg);
}

int zip_extract(const char* zipname, const char* dir, int (*on_extract)(const char* filename, void* arg),
                void* arg) {
  if (zipname == nullptr || dir == nullptr || *dir == '\0') return -22;
  const int fd = ::open(zipname, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    ::close(fd);
    return -1;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return -1;
  const int result = extract_all(static_cast<const unsigned char*>(mapped), size, dir, on_extract, arg);
  if (::munmap(mapped, size) != 0) return -25;
  return result;
}
