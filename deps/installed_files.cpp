#include "deps/installed_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <system_error>

#include "console/log.hpp"
#include "qeb/file.hpp"
#include "qeb/file_clock.hpp"
#include "web/sha1.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
const char* const record_name = ".kuzo-installed";
const int record_format = 1;

// An install may name files anywhere, but only those in the sysroot, reached through no link, are the build's to
// remove or to touch: the record and the sysroot may come with a cloned repository.
bool below(const fs::path& dir, const fs::path& p) { return qeb::file::below_through_no_link(dir, p); }

std::optional<struct stat> link_status(const fs::path& p) {
  struct stat status {};
  if (::lstat(p.c_str(), &status) != 0) return std::nullopt;
  return status;
}

std::string content_sha1(const fs::path& p) {
  std::error_condition unreadable;
  const std::string content = qeb::file::to_string(p.string(), unreadable, qeb::file::links::refused);
  return unreadable ? std::string() : sha1::to_hex(sha1::hash(content));
}

constexpr std::int64_t second_ns = 1'000'000'000;

// Gives a file installed with new content a time newer than anything built before `started`, never an older one
// than it has: the end of its second (an install that runs again finds it in the second of its source), unless that
// is not late enough; then the time it was written, or `started`, whichever is later. Never through a link.
void make_newer_than_builds_before(const fs::path& p, const struct stat& status, std::int64_t started) {
  const std::int64_t time = qeb::file::nanoseconds(status.st_mtim);
  if (time >= started) return;
  const std::int64_t end_of_second = time - (time % second_ns + second_ns) % second_ns + second_ns - 1;
  const std::int64_t written = std::max(qeb::file::nanoseconds(status.st_ctim), started);
  const std::int64_t wanted = end_of_second >= started ? std::min(end_of_second, written) : written;
  const timespec times[2] = {{0, UTIME_OMIT}, {wanted / second_ns, wanted % second_ns}};
  ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

nlohmann::json to_json(const std::map<std::string, installed_files::dependency>& dependencies) {
  nlohmann::json all = nlohmann::json::object();
  for (const auto& [identity, d] : dependencies) {
    nlohmann::json files = nlohmann::json::object();
    for (const auto& [path, f] : d.files)
      files[path] = {{"link", f.link}, {"size", f.size}, {"mtime", f.mtime_ns}, {"inode", f.inode}, {"sha1", f.sha1}};
    all[identity] = {{"marker", d.marker}, {"files", files}};
  }
  return {{"format", record_format}, {"dependencies", all}};
}

std::map<std::string, installed_files::dependency> from_json(const nlohmann::json& record) {
  std::map<std::string, installed_files::dependency> dependencies;
  if (record.at("format").get<int>() != record_format) return dependencies;
  for (const auto& [identity, d] : record.at("dependencies").items()) {
    auto& dependency = dependencies[identity];
    dependency.marker = d.at("marker").get<std::string>();
    for (const auto& [path, f] : d.at("files").items())
      dependency.files[path] = {f.at("link").get<bool>(), f.at("size").get<std::uint64_t>(),
                                f.at("mtime").get<std::int64_t>(), f.at("inode").get<std::uint64_t>(),
                                f.at("sha1").get<std::string>()};
  }
  return dependencies;
}
}  // namespace

installed_files::installed_files(fs::path sysroot) : sysroot_(std::move(sysroot)) {
  std::error_condition unreadable;
  const std::string text =
      qeb::file::to_string((sysroot_ / record_name).string(), unreadable, qeb::file::links::refused);
  if (unreadable) return;
  try {
    dependencies_ = from_json(nlohmann::json::parse(text));
    saved_ = text;
  } catch (const std::exception& e) {
    // What was installed before it is not known: those files stay, and the record starts again.
    log::debug() << "The record of what is installed in " << sysroot_ << " is not used: " << e.what() << std::endl;
    dependencies_.clear();
  }
}

void installed_files::uninstall(const std::string& identity) {
  const auto found = dependencies_.find(identity);
  if (found == dependencies_.end()) return;
  // Recorded first as gone, still named: a file installed next is never taken for the one removed (a reused inode),
  // and a run killed before the removals ends does them the next time.
  for (auto& entry : found->second.files) entry.second.inode = 0;
  save();
  remove_unclaimed(found->second.files, identity);
}

void installed_files::settle(const std::string& identity, const fs::path& build_dir, std::int64_t started,
                             const std::string& marker) {
  const auto before = dependencies_[identity].files;
  std::map<std::string, file> now;
  std::error_condition unreadable;
  std::istringstream manifest(
      qeb::file::to_string((build_dir / "install_manifest.txt").string(), unreadable, qeb::file::links::refused));
  for (std::string line; !unreadable && std::getline(manifest, line);) {
    const fs::path p = fs::path(line).lexically_normal();
    const auto status = line.empty() || !below(sysroot_, p) ? std::nullopt : link_status(p);
    if (!status || (!S_ISLNK(status->st_mode) && !S_ISREG(status->st_mode))) continue;
    file f;
    f.link = S_ISLNK(status->st_mode);
    f.size = std::uint64_t(status->st_size);
    f.mtime_ns = qeb::file::nanoseconds(status->st_mtim);
    f.inode = std::uint64_t(status->st_ino);
    const auto known = before.find(p.string());
    const file* was = known == before.end() ? nullptr : &known->second;
    if (!f.link && was != nullptr && !was->link && was->size == f.size && was->mtime_ns == f.mtime_ns &&
        was->inode == f.inode) {
      f.sha1 = was->sha1;  // not copied since
    } else if (!f.link) {
      f.sha1 = content_sha1(p);
      // The same content again (a copy CMake made because the times differ) needs nothing rebuilt.
      if (was == nullptr || was->link || was->sha1 != f.sha1) {
        make_newer_than_builds_before(p, *status, started);
        if (const auto moved = link_status(p)) f.mtime_ns = qeb::file::nanoseconds(moved->st_mtim);
      }
    }
    now[p.string()] = f;
  }
  std::map<std::string, file> dropped;
  for (const auto& [path, f] : before)
    if (!now.count(path)) dropped.emplace(path, f);
  dependencies_[identity] = {marker, std::move(now)};
  remove_unclaimed(dropped, identity);
  save();
}

void installed_files::keep_only(const std::set<std::string>& present) {
  for (auto it = dependencies_.begin(); it != dependencies_.end();) {
    if (present.count(it->first)) {
      ++it;
      continue;
    }
    log::debug() << it->first << " is no longer required: its files leave " << sysroot_ << std::endl;
    const auto gone = *it;
    it = dependencies_.erase(it);
    // Its marker first: a run killed while its files go builds it again, should it be required again.
    std::error_code ec;
    if (!gone.second.marker.empty() && below(sysroot_, gone.second.marker)) fs::remove(gone.second.marker, ec);
    remove_unclaimed(gone.second.files, gone.first);
  }
  save();
}

void installed_files::remove_unclaimed(const std::map<std::string, file>& files, const std::string& owner) {
  for (const auto& entry : files) {
    const std::string& path = entry.first;
    const bool claimed = std::any_of(dependencies_.begin(), dependencies_.end(), [&](const auto& other) {
      return other.first != owner && other.second.files.count(path) > 0;
    });
    if (claimed || !below(sysroot_, path)) continue;
    std::error_code ec;
    if (!fs::remove(path, ec) || ec) continue;
    log::debug() << "removed " << path << " from the sysroot" << std::endl;
    // Folders it leaves empty go too: a build from nothing would not have them.
    for (fs::path dir = fs::path(path).parent_path(); below(sysroot_, dir); dir = dir.parent_path())
      if (!fs::remove(dir, ec) || ec) break;
  }
}

void installed_files::save() {
  // A sysroot that never held a dependency gets no record.
  if (saved_.empty() && dependencies_.empty()) return;
  const std::string text = to_json(dependencies_).dump();
  if (text == saved_) return;
  std::error_code ec;
  fs::create_directories(sysroot_, ec);
  qeb::file::from_string((sysroot_ / record_name).string(), text);
  saved_ = text;
}
}  // namespace lacuret
