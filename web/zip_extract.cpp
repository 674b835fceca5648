/*
 * Unpacks a zip archive, from a file mapped into memory or from a buffer, below one directory. The
 * central directory is read first; then each entry passes the name checks, the duplicate check and
 * the creation of its parent directories before its file or link is written, its mode set and the
 * callback told. The order matters, because the later steps rely on names that cannot climb and on
 * parents that are not links. The first error ends the run with a negative code, and what was
 * unpacked before it stays on disk.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "web/zip_internal.hpp"

using namespace zip_detail;

namespace {
// Unix keeps the file mode in the upper 16 bits of the attributes: a link's type 0xA000 has this
// bit once shifted, a regular file's 0x8000 and a directory's 0x4000 do not.
constexpr std::uint32_t symlink_bit = 0x20000000;
constexpr std::uint32_t dos_directory_bit = 0x10;

// The backslash counts too, so "a\b.txt" unpacks as a/b.txt and "..\x" is recognised as climbing.
bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string system_text() { return std::strerror(errno); }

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
  // The last part is added even when empty, so the result has at least one element: "a//b/" gives
  // "a", "", "b", "".
  parts.push_back(part);
  return parts;
}

// Why an entry's name would lead outside the unpacking directory (absolute, or with a ".." component); empty when
// it stays inside. Such an archive is refused, not quietly written elsewhere in the directory.
std::string name_leaving(const std::string& name) {
  // front() needs a non-empty name; extract_all has refused empty ones before it calls this.
  if (is_separator(name.front())) return "its name is an absolute path";
  for (const std::string& part : components(name))
    if (part == "..") return "its name climbs out of the folder with \"..\"";
  return {};
}

// Drops leading separators, empty, "." and ".." components; keeps one trailing separator.
std::string normalise_name(const std::string& name) {
  std::string joined;
  for (const std::string& part : components(name)) {
    if (part.empty() || part == "." || part == "..") continue;
    if (!joined.empty()) joined.push_back('/');
    joined += part;
  }
  // The kept separator lets make_parents create a directory entry's own directory, not just those
  // above it. For example, "./a//b/" becomes "a/b/".
  if (!joined.empty() && is_separator(name.back())) joined.push_back('/');
  return joined;
}

// A link stays inside the unpacking directory when its target is relative and climbs with ".." only at
// its start, never above the root: then no chain of links can lead outside.
bool link_stays_inside(const std::string& entry_name, const std::string& target) {
  if (target.empty() || is_separator(target.front())) return false;
  // Expects a normalised name, as empty or "." parts would count as directories. "a/b/link" has
  // depth 2: "../../x" is accepted, "../../../x" brings the depth to -1 and is not.
  long depth = static_cast<long>(components(entry_name).size()) - 1;  // directories above the link
  bool descending = false;
  for (const std::string& part : components(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." after a named part is refused, since that part may itself be a link and ".." would
      // then start from wherever it leads.
      if (descending || --depth < 0) return false;
    } else {
      descending = true;
    }
  }
  return true;
}

// One unpacking: where it writes, what it has made, and whom it tells why it skips or stops.
struct unpacker {
  std::string root;  // dir with its trailing separator
  const zip_extract_report& report;
  // Prefixes make_parents has already accepted, so that entries sharing a parent do not have it
  // looked up again.
  std::unordered_set<std::string> known_directories;

  // Hands the code back so that a caller can report and return in one statement.
  int refuse(int code, const std::string& entry, const std::string& why) const {
    if (report.refused != nullptr) report.refused(entry.c_str(), why.c_str(), report.arg);
    return code;
  }

  // Creates the directories of path below root; refuses to pass through a link (-24).
  int make_parents(const std::string& entry, const std::string& path) {
    // Starts at 1 so that the leading "/" of an absolute path gives no empty prefix. For root
    // "/tmp/x/" and name "a/b.txt" the prefixes are "/tmp", "/tmp/x" and "/tmp/x/a"; the last
    // component is left to the caller.
    for (size_t i = 1; i < path.size(); ++i) {
      if (!is_separator(path[i])) continue;
      const std::string prefix = path.substr(0, i);
      if (known_directories.count(prefix)) continue;
      // The root and the directories above it may be links to directories, below it none may. With
      // root "/tmp/x/" (7 characters) the prefix "/tmp/x" has i = 6 and "/tmp/x/a" has i = 8.
      const bool below_root = i >= root.size();
      struct stat st {};
      if (::lstat(prefix.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
          known_directories.insert(prefix);
          continue;
        }
        if (S_ISLNK(st.st_mode) && below_root)
          return refuse(-24, entry, "its path goes through the link " + prefix);
        if (!below_root && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          known_directories.insert(prefix);
          continue;
        }
        return refuse(-23, entry, prefix + " is in the way of a directory");
      }
      if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
        return refuse(-23, entry, "the directory " + prefix + " cannot be made: " + system_text());
      known_directories.insert(prefix);
    }
    return 0;
  }

  int write_file(const std::string& path, const unsigned char* data, size_t size, const central_entry& entry) const {
    // O_TRUNC replaces a file left from before the unpacking; O_NOFOLLOW makes the open fail when
    // the last component is a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return refuse(-19, entry.name, path + " cannot be written: " + system_text());
    std::string write_error;
    inflated outcome = inflate_entry(data, size, entry, [fd, &write_error](const char* bytes, size_t count) {
      // write may take fewer bytes than offered, so the loop goes on with the rest. The error text
      // is saved at once, before close can change errno.
      while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
          if (errno == EINTR) continue;
          write_error = system_text();
          return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
      }
      return true;
    });
    // The file is closed whatever the outcome, but a failing close counts only after a complete
    // write, so an earlier error keeps its own text.
    if (::close(fd) != 0 && outcome == inflated::complete) {
      outcome = inflated::sink_refused;
      write_error = system_text();
    }
    if (outcome == inflated::complete) return 0;
    return refuse(-19, entry.name, describe(outcome, entry) + (write_error.empty() ? "" : ": " + write_error));
  }

  // A link's data is its target; one that would point outside is left out, not written.
  int make_link(const std::string& name, const std::string& path, const unsigned char* data, size_t size,
                const central_entry& entry, bool& skipped) const {
    // The target is collected in memory, so its declared size is limited before anything is
    // inflated.
    if (entry.uncompressed_size > max_path)
      return refuse(-18, entry.name, "its link target is longer than " + std::to_string(max_path) + " bytes");
    std::string target;
    const inflated outcome = inflate_entry(data, size, entry, [&target](const char* bytes, size_t count) {
      target.append(bytes, count);
      return true;
    });
    if (outcome != inflated::complete) return refuse(-18, entry.name, describe(outcome, entry));
    if (!link_stays_inside(name, target)) {
      if (report.skipped != nullptr)
        report.skipped(entry.name.c_str(), ("a link to " + target + " would point outside the folder").c_str(),
                       report.arg);
      // Returning 0 lets the unpacking go on; the flag keeps extract_all from announcing a link
      // that was not made.
      skipped = true;
      return 0;
    }
    // symlink does not replace anything: a file already at path ends the unpacking with -24.
    if (::symlink(target.c_str(), path.c_str()) != 0)
      return refuse(-24, entry.name, "the link to " + target + " cannot be made: " + system_text());
    return 0;
  }
};

// Drops setuid, setgid and other-write; directories stay usable by their owner.
mode_t safe_mode(std::uint32_t external_attr, bool directory) {
  // For example, 0x81ED0000 gives 0755, and a stored 04777 becomes 0775: group write stays.
  mode_t mode = static_cast<mode_t>((external_attr >> 16) & 07777);
  mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID | S_IWOTH));
  // Without this a directory stored as 0555 could not take the entries that follow it.
  if (directory) mode |= S_IRWXU;
  return mode;
}

int extract_all(const unsigned char* data, size_t size, const std::string& dir,
                int (*on_extract)(const char*, void*), void* arg, const zip_extract_report& report) {
  unpacker state{dir, report, {}};
  std::vector<central_entry> entries;
  std::string unreadable;
  // The whole list is read before the first write, so an unreadable one leaves the disk untouched.
  if (!read_central_directory(data, size, entries, unreadable)) return state.refuse(-1, "", unreadable);
  if (!is_separator(state.root.back())) state.root.push_back('/');
  if (state.root.size() > max_path) return state.refuse(-2, "", "the target directory's path is too long");

  // Holds normalised names, so "a/b" and "./a//b" count as the same. A link that is left out keeps
  // its name here, and a later entry of that name is skipped as well.
  std::unordered_set<std::string> written;  // names of the files and links unpacked so far
  for (const central_entry& entry : entries) {
    if (entry.name.empty()) return state.refuse(-2, "", "an entry has no name");
    if (const std::string leaving = name_leaving(entry.name); !leaving.empty())
      return state.refuse(-2, entry.name, leaving);
    const std::string name = normalise_name(entry.name);
    const bool directory = is_separator(entry.name.back()) || (entry.external_attr & dos_directory_bit) != 0;
    // A directory entry such as "./" may normalise to nothing: it stands for the root itself.
    if (name.empty() && !directory) return state.refuse(-2, entry.name, "its name is no path");
    const std::string path = state.root + name;
    if (path.size() > max_path)
      return state.refuse(-2, entry.name, "its path would exceed " + std::to_string(max_path) + " bytes");
    // The upper byte names the system that wrote the attributes: 0x0314 gives 3. The link bit is
    // believed only for the two values below.
    const unsigned host = entry.version_made_by >> 8;
    const bool unix_host = host == 3 || host == 19;
    const bool link = unix_host && (entry.external_attr & symlink_bit) != 0;
    // A second entry of the same name would replace the first in silence: the first stays, the other is named.
    if ((link || !directory) && !written.insert(name).second) {
      if (report.skipped != nullptr)
        report.skipped(entry.name.c_str(), "an entry of the same name came before it", report.arg);
      continue;
    }
    if (const int made = state.make_parents(entry.name, path); made != 0) return made;

    // O_NOFOLLOW guards only the opening of files; the chmod below would follow a link.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode))
      return state.refuse(-24, entry.name, path + " is a link: nothing is written through one");

    bool skipped = false;
    if (link) {
      if (const int linked = state.make_link(name, path, data, size, entry, skipped); linked != 0) return linked;
    } else {
      if (!directory) {
        if (const int written = state.write_file(path, data, size, entry); written != 0) return written;
      }
      // Zero means that no mode was stored, and the one given at creation stays. The mode is set
      // after the writing, so a read-only file can still be filled.
      if ((entry.external_attr >> 16) != 0) {
        const std::string target = directory && path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1)
                                                                                     : path;
        if (::chmod(target.c_str(), safe_mode(entry.external_attr, directory)) != 0)
          return state.refuse(-20, entry.name, "its mode cannot be set: " + system_text());
      }
    }
    // The callback gets the path with the root in front, for directories and links too.
    if (!skipped && on_extract != nullptr && on_extract(path.c_str(), arg) < 0) return 0;
  }
  return 0;
}

const zip_extract_report silent{};
}  // namespace

bool zip_link_stays_inside(const char* entryname, const char* target) {
  // Normalising first makes the depth count the same as during an unpacking; a null argument
  // answers false.
  return entryname != nullptr && target != nullptr && link_stays_inside(normalise_name(entryname), target);
}

int zip_stream_extract(const char* stream, size_t size, const char* dir,
                       int (*on_extract)(const char* filename, void* arg), void* arg) {
  if (stream == nullptr || dir == nullptr || *dir == '\0') return -1;
  return extract_all(reinterpret_cast<const unsigned char*>(stream), size, dir, on_extract, arg, silent);
}

int zip_extract_reporting(const char* zipname, const char* dir, int (*on_extract)(const char* filename, void* arg),
                          void* arg, const zip_extract_report& report) {
  auto refuse = [&report](int code, const std::string& why) {
    if (report.refused != nullptr) report.refused("", why.c_str(), report.arg);
    return code;
  };
  if (zipname == nullptr || dir == nullptr || *dir == '\0') return refuse(-22, "no archive or no target directory");
  const int fd = ::open(zipname, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refuse(-1, "it cannot be opened: " + system_text());
  struct stat st {};
  // An empty file is turned away here because mmap fails for length 0.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    ::close(fd);
    return refuse(-1, "it is empty or not a regular file");
  }
  const size_t size = static_cast<size_t>(st.st_size);
  // The mapping outlives the descriptor, which can therefore be closed at once, whether or not
  // mmap succeeded.
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return refuse(-1, "it cannot be read: " + system_text());
  const int result = extract_all(static_cast<const unsigned char*>(mapped), size, dir, on_extract, arg, report);
  // A failed unmapping replaces the result of the unpacking, even a successful one.
  if (::munmap(mapped, size) != 0) return refuse(-25, "it cannot be closed: " + system_text());
  return result;
}

int zip_extract(const char* zipname, const char* dir, int (*on_extract)(const char* filename, void* arg),
                void* arg) {
  return zip_extract_reporting(zipname, dir, on_extract, arg, silent);
}
