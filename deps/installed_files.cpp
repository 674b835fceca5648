#include "deps/installed_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "console/log.hpp"
#include "qeb/file.hpp"
#include "qeb/file_clock.hpp"
#include "qeb/owned_folder.hpp"
#include "web/sha1.hpp"

namespace lacuret {
namespace fs = std::filesystem;

namespace {
const char* const record_name = ".kuzo-installed";
const int record_format = 1;

// A recorded name, relative to the sysroot: what an install names, once it is known to lie in it.
std::string recorded_name(const fs::path& sysroot, const fs::path& p) {
  return p.lexically_relative(sysroot).string();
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
void make_newer_than_builds_before(const qeb::file::owned_folder& sysroot, const std::string& name,
                                   const struct stat& status, std::int64_t started) {
  const std::int64_t time = qeb::file::nanoseconds(status.st_mtim);
  if (time >= started) return;
  const std::int64_t end_of_second = time - (time % second_ns + second_ns) % second_ns + second_ns - 1;
  const std::int64_t written = std::max(qeb::file::nanoseconds(status.st_ctim), started);
  const std::int64_t wanted = end_of_second >= started ? std::min(end_of_second, written) : written;
  sysroot.set_modification_time(name, {wanted / second_ns, wanted % second_ns});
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

// A record names what it removes by plain names below the sysroot. One that names anything else (a "..", an
// absolute path, a NUL) did not come from kuzo: none of it is trusted.
const std::string& plain_name(const std::string& name) {
  if (!qeb::file::owned_folder::is_plain_relative(name))
    throw std::runtime_error("it names " + nlohmann::json(name).dump() + ", not a file below it");
  return name;
}

std::map<std::string, installed_files::dependency> from_json(const nlohmann::json& record) {
  std::map<std::string, installed_files::dependency> dependencies;
  if (record.at("format").get<int>() != record_format) return dependencies;
  for (const auto& [identity, d] : record.at("dependencies").items()) {
    auto& dependency = dependencies[identity];
    dependency.marker = d.at("marker").get<std::string>();
    if (!dependency.marker.empty()) plain_name(dependency.marker);
    for (const auto& [path, f] : d.at("files").items())
      dependency.files[plain_name(path)] = {f.at("link").get<bool>(), f.at("size").get<std::uint64_t>(),
                                            f.at("mtime").get<std::int64_t>(), f.at("inode").get<std::uint64_t>(),
                                            f.at("sha1").get<std::string>()};
  }
  return dependencies;
}

bool first_refusal_of(const fs::path& sysroot) {
  static std::mutex guard;
  static std::set<std::string> refused;
  const std::lock_guard<std::mutex> lock(guard);
  std::error_code ec;
  const auto where = fs::weakly_canonical(fs::absolute(sysroot, ec), ec);  // one folder, however it was named
  return refused.insert(ec ? sysroot.lexically_normal().string() : where.string()).second;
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
    // What was installed before it is not known: those files stay, and the record starts again. Said once a run,
    // though a build reads the record more than once.
    if (first_refusal_of(sysroot_))
      log::debug() << "The record of what is installed in " << sysroot_ << " is not used: " << e.what() << std::endl;
    dependencies_.clear();
  }
}

void installed_files::remove_files_of(const std::string& identity) {
  const auto found = dependencies_.find(identity);
  if (found == dependencies_.end()) return;
  // Recorded first as gone, still named: a file installed next is never taken for the one removed (a reused inode),
  // and a run killed before the removals ends does them the next time.
  for (auto& entry : found->second.files) entry.second.inode = 0;
  save();
  remove_unclaimed(found->second.files, identity);
}

// One file the install left in the sysroot, as the record keeps it. A file with other content than it had when
// recorded (`was`) gets a time newer than anything built before `started`; one copied again with the same content
// keeps its digest, and a time never older than the recorded copy's.
installed_files::file installed_files::file_as_installed(const qeb::file::owned_folder& sysroot,
                                                         const std::string& name, const struct stat& status,
                                                         const file* was, std::int64_t started) const {
  file f;
  f.link = S_ISLNK(status.st_mode);
  f.size = std::uint64_t(status.st_size);
  f.mtime_ns = qeb::file::nanoseconds(status.st_mtim);
  f.inode = std::uint64_t(status.st_ino);
  if (f.link) return f;
  if (was != nullptr && !was->link && was->size == f.size && was->mtime_ns == f.mtime_ns && was->inode == f.inode) {
    f.sha1 = was->sha1;  // not copied since
    return f;
  }
  f.sha1 = content_sha1(sysroot_ / name);
  // The same content again (a copy CMake made because the times differ) needs nothing rebuilt.
  if (was == nullptr || was->link || was->sha1 != f.sha1) {
    make_newer_than_builds_before(sysroot, name, status, started);
    if (const auto moved = sysroot.status(name)) f.mtime_ns = qeb::file::nanoseconds(moved->st_mtim);
  } else if (f.mtime_ns < was->mtime_ns) {
    // The recorded copy was made newer than what was built before it came, and a run killed before building on it
    // left those outputs as they were: an older time would pass them for built with this content.
    sysroot.set_modification_time(name, {was->mtime_ns / second_ns, was->mtime_ns % second_ns});
    if (const auto moved = sysroot.status(name)) f.mtime_ns = qeb::file::nanoseconds(moved->st_mtim);
  }
  return f;
}

std::map<std::string, installed_files::file> installed_files::files_in_manifest(const fs::path& build_dir,
                                                                                const std::map<std::string, file>& before,
                                                                                std::int64_t started) const {
  const qeb::file::owned_folder sysroot(sysroot_);
  std::map<std::string, file> now;
  std::error_condition unreadable;
  std::istringstream manifest(
      qeb::file::to_string((build_dir / "install_manifest.txt").string(), unreadable, qeb::file::links::refused));
  for (std::string line; !unreadable && std::getline(manifest, line);) {
    const fs::path p = fs::path(line).lexically_normal();
    // An install may name files anywhere: only those in the sysroot, reached through no link, are recorded.
    const bool in_sysroot = !line.empty() && qeb::file::below_through_no_link(sysroot_, p);
    const std::string name = in_sysroot ? recorded_name(sysroot_, p) : std::string();
    const auto status = name.empty() ? std::nullopt : sysroot.status(name);
    if (!status || (!S_ISLNK(status->st_mode) && !S_ISREG(status->st_mode))) continue;
    const auto known = before.find(name);
    now[name] = file_as_installed(sysroot, name, *status, known == before.end() ? nullptr : &known->second, started);
  }
  return now;
}

void installed_files::record_install(const std::string& identity, const fs::path& build_dir, std::int64_t started,
                                     const std::string& marker) {
  const auto before = dependencies_[identity].files;
  auto now = files_in_manifest(build_dir, before, started);
  std::map<std::string, file> dropped;
  for (const auto& [path, f] : before)
    if (!now.count(path)) dropped.emplace(path, f);
  const fs::path marker_path = fs::path(marker).lexically_normal();
  const bool marker_below = !marker.empty() && qeb::file::below_through_no_link(sysroot_, marker_path);
  dependencies_[identity] = {marker_below ? recorded_name(sysroot_, marker_path) : std::string(), std::move(now)};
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
    if (!gone.second.marker.empty()) qeb::file::owned_folder(sysroot_).remove(gone.second.marker);
    remove_unclaimed(gone.second.files, gone.first);
  }
  save();
}

void installed_files::remove_unclaimed(const std::map<std::string, file>& files, const std::string& owner) {
  // Through descriptors from the sysroot down: a link on the way, even one put there meanwhile, stops a removal.
  const qeb::file::owned_folder sysroot(sysroot_);
  for (const auto& entry : files) {
    const std::string& path = entry.first;
    std::vector<std::string> claimants;
    for (const auto& [identity, other] : dependencies_)
      if (identity != owner && other.files.count(path) > 0) claimants.push_back(identity);
    if (!claimants.empty()) {
      const bool same_as_going = std::all_of(claimants.begin(), claimants.end(), [&](const std::string& claimant) {
        const auto& f = dependencies_[claimant].files[path];
        return f.link == entry.second.link && f.sha1 == entry.second.sha1;
      });
      if (same_as_going) continue;
      // What was built may have read the copy that goes: the one that stays is newer than that build, and when
      // the copy left is the one that goes, it goes too and those claiming the file install theirs again.
      if (holds_a_claimants_copy(sysroot, path, claimants)) {
        make_newer_than_what_read_another_copy(sysroot, path, claimants);
        continue;
      }
      for (const auto& claimant : claimants) reinstall(sysroot, claimant, path);
    }
    if (!sysroot.remove(path)) continue;
    log::debug() << "removed " << path << " from the sysroot" << std::endl;
    // Folders it leaves empty go too: a build from nothing would not have them.
    sysroot.remove_empty_folders_above(path);
  }
}

bool installed_files::holds_a_claimants_copy(const qeb::file::owned_folder& sysroot, const std::string& name,
                                             const std::vector<std::string>& claimants) {
  const auto status = sysroot.status(name);
  if (!status) return false;
  std::optional<std::string> sha1;
  for (const auto& claimant : claimants) {
    const auto& f = dependencies_[claimant].files[name];
    if (f.link || S_ISLNK(status->st_mode)) {
      if (f.link && S_ISLNK(status->st_mode)) return true;
      continue;
    }
    if (!sha1) sha1 = content_sha1(sysroot_ / name);
    if (*sha1 == f.sha1) return true;
  }
  return false;
}

void installed_files::make_newer_than_what_read_another_copy(const qeb::file::owned_folder& sysroot,
                                                            const std::string& name,
                                                            const std::vector<std::string>& claimants) {
  const auto status = sysroot.status(name);
  if (!status || S_ISLNK(status->st_mode)) return;
  if (!sysroot.set_modification_time(name, {0, UTIME_NOW})) return;
  if (const auto moved = sysroot.status(name))
    for (const auto& claimant : claimants)
      dependencies_[claimant].files[name].mtime_ns = qeb::file::nanoseconds(moved->st_mtim);
}

void installed_files::reinstall(const qeb::file::owned_folder& sysroot, const std::string& identity,
                                const std::string& name) {
  const auto found = dependencies_.find(identity);
  if (found == dependencies_.end()) return;
  // Installed again, it is new: newer than what was built with the other's copy.
  found->second.files.erase(name);
  log::debug() << identity << " installs again what another dependency left in " << sysroot_ << std::endl;
  // Without its built marker it is built and installed again; a local dependency always is.
  if (!found->second.marker.empty()) sysroot.remove(found->second.marker);
  to_reinstall_.insert(identity);
}

fs::path installed_files::record_of(const fs::path& sysroot) { return sysroot / record_name; }

std::set<std::string> installed_files::take_to_reinstall() { return std::exchange(to_reinstall_, {}); }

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
