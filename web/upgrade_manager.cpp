#include "web/upgrade_manager.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <system_error>

#include "qeb/end_process.hpp"
#include "qeb/file.hpp"
#include "web/github.hpp"
#include "web/github_roots.hpp"
#include "web/self_replace.hpp"
#include "web/upgrade_shipping.hpp"

namespace upgrd {
namespace fs = std::filesystem;

namespace {
constexpr long long microseconds_per_second = 1000000;
constexpr long long microseconds_per_day = 86400 * microseconds_per_second;

long long now_microseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

fs::path running_executable(int argc, char** argv) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return self;
  return argc > 0 && argv[0] != nullptr ? fs::path(argv[0]) : fs::path();
}

bool given(int argc, char** argv, const std::string& flag) {
  for (int i = 0; i < argc; ++i)
    if (argv[i] != nullptr && flag == argv[i]) return true;
  return false;
}

// TMPDIR when it names a directory, else /tmp, as the C library chooses: a TMPDIR that is gone must not
// stop a command.
fs::path temporary_base() {
  const char* chosen = std::getenv("TMPDIR");
  std::error_code ec;
  if (chosen != nullptr && *chosen != '\0' && fs::is_directory(chosen, ec)) return chosen;
  return "/tmp";
}

// Creates directory owner-only, or accepts it when it already is a directory of ours that nobody else may
// enter. Another user could otherwise plant archives or a check file there. One that cannot be made
// switches the check off like one that is not ours.
bool claim_private_directory(const fs::path& directory) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(directory.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The asset's SHA-1 from the release notes ("<asset>:<40 upper-case hex>"), lower-cased; empty when absent.
std::string expected_sha1(const std::string& body, const std::string& asset_name) {
  const std::regex pattern(asset_name + ":(([0-9]|[A-Z]){40})");
  std::smatch match;
  if (!std::regex_search(body, match, pattern)) return "";
  return lower(match[1].str());
}
}  // namespace

manager::manager(std::string owner, std::string repository, const std::string& version, int argc, char** argv,
                 std::ostream& output, std::istream& input)
    : api_root(lacuret::github_api_url),
      owner_(std::move(owner)),
      repository_(std::move(repository)),
      current_(version),
      executable_(running_executable(argc, argv)),
      output_(output),
      input_(input),
      force_(given(argc, argv, "--force-upgrade")),
      dont_(given(argc, argv, "--dont-upgrade")),
      auto_(given(argc, argv, "--auto-upgrade")) {
  // With --dont-upgrade alone no check can happen: the temporary directory is not even looked at.
  if (dont_ && !force_) return;
  private_dir_ = temporary_base() / (owner_ + "-" + std::to_string(::geteuid()));
  private_dir_is_ours_ = claim_private_directory(private_dir_);
  std::error_code unusable;
  if (private_dir_is_ours_) fs::create_directories(temp_dir(), unusable);
  if (unusable) private_dir_is_ours_ = false;
}

fs::path manager::temp_dir() const { return private_dir_ / repository_; }

fs::path manager::previous_check_file() const { return private_dir_ / (owner_ + "." + repository_ + ".checked"); }

bool manager::check_is_due() const {
  std::error_condition unreadable;
  const std::string text = qeb::file::to_string(previous_check_file().string(), unreadable);
  // Text that is no number throws here and so ends the check, even with --force-upgrade.
  const long long last = text.empty() ? 0 : std::stoll(text, nullptr, 10);
  if (force_) return true;
  if (dont_) return false;
  long long last_microseconds = 0;
  if (__builtin_mul_overflow(last, microseconds_per_second, &last_microseconds)) return last < 0;
  return last_microseconds < now_microseconds() - microseconds_per_day;
}

void manager::propose_upgrade_when_needed() {
  if (!private_dir_is_ours_) return;
  try {
    if (!check_is_due()) return;
    gh::get_latest_release(
        owner_, repository_, [this](gh::releases::release_t release) { on_latest_release(release); },
        std::nullopt, api_root);
  } catch (...) {
    // The command runs as if no check had happened.
  }
}

void manager::on_latest_release(const gh::releases::release_t& release) {
  const version_t latest(release.tag_name);
  std::error_condition ignored;
  qeb::file::from_string(previous_check_file().string(), std::to_string(now_microseconds() / microseconds_per_second),
                         ignored);

  const std::string stem = executable_.stem().string();
  if (!(current_ < latest)) {
    output_ << "\U0001F44D " << stem << " from " << owner_ << "/" << repository_ << " is up-to-date : "
            << "local : " << current_.text << ", " << "remote : " << latest.text << std::endl;
    return;
  }
  const auto asset = std::find_if(release.assets.begin(), release.assets.end(),
                                  [](const gh::releases::asset_t& a) { return lower(a.name).find("linux") != std::string::npos; });
  if (asset == release.assets.end()) return;

  output_ << "\U0001F195 " << stem << " version available on " << owner_ << "/" << repository_ << "." << std::endl
          << "current version : " << current_.text << std::endl
          << "new version : " << latest.text << std::endl
          << std::endl
          << release.name << std::endl
          << std::string(release.name.size(), '^') << std::endl
          << release.body << std::endl;
  output_ << "Do you want to perform the upgrade ?." << std::endl;
  if (!user_accepts()) {
    output_ << "You will be reminded in 24h for the update again. Or pass --force-upgrade if you want it earlier"
            << std::endl;
    return;
  }

  const std::string sha1 = expected_sha1(release.body, asset->name);
  if (sha1.empty()) {
    // An unchecked archive must never replace the program.
    output_ << "No SHA-1 for " << asset->name << " in the release notes: upgrade skipped." << std::endl;
    return;
  }
  output_ << "expected sha1 : " << sha1 << std::endl;
  if (!detail::is_plain_component(release.tag_name)) {
    output_ << "The release tag " << release.tag_name << " cannot name a directory: upgrade skipped." << std::endl;
    return;
  }
  install(release, *asset, sha1);
}

// Reads one character per answer; every character counts, the line end after a wrong letter included. The end of
// input is a no, so a run without a terminal is never stuck here.
bool manager::user_accepts() {
  char answer = auto_ ? 'y' : '\0';
  while (true) {
    if (answer == 'n' || answer == 'N') return false;
    if (answer == 'y' || answer == 'Y') return true;
    output_ << "[y]es or [n]o ? Either type y or n + Return : " << std::endl;
    const int c = input_.get();
    answer = c == std::char_traits<char>::eof() ? 'n' : static_cast<char>(c);
  }
}

void manager::install(const gh::releases::release_t& release, const gh::releases::asset_t& asset,
                      const std::string& sha1) {
  const std::string& tag = release.tag_name;
  const fs::path downloads = temp_dir() / "downloads";
  fs::create_directories(downloads);
  dorvel::ship(tag, asset.browser_download_url, sha1, temp_dir() / tag, "bin", "Downloading " + tag, downloads, true,
               std::nullopt);

  const fs::path fresh = temp_dir() / tag / executable_.filename();
  if (!detail::is_regular_executable(fresh)) {
    output_ << "The release " << tag << " holds no program " << executable_.filename().string() << " in bin: upgrade skipped."
            << std::endl;
    return;
  }
  fs::path staged;
  try {
    staged = detail::stage_beside(fresh, executable_);
    detail::start_delayed_swap(staged, executable_);
  } catch (const std::exception& e) {
    std::error_code ignored;
    if (!staged.empty() && staged != fresh) fs::remove(staged, ignored);
    output_ << e.what() << ": upgrade skipped." << std::endl;
    return;
  }
  output_ << "We will close, the next time you will come back you will be in the newer version" << std::endl;
  qeb::end_process(0);
}
}  // namespace upgrd
