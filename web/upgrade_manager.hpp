#pragma once
#include <filesystem>
#include <iostream>
#include <istream>
#include <ostream>
#include <string>

#include "web/github_types.hpp"
#include "web/upgrade_version.hpp"

namespace upgrd {
// The once-a-day check for a newer release of the program, and its installation when the user accepts.
// Its files live in a directory private to the user: <temporary directory>/<owner>-<uid>, mode 0700.
class manager {
 public:
  // Creates the private directory and the upgrade directory below it, under TMPDIR or, when that names no
  // directory, /tmp; with --dont-upgrade alone it touches nothing. A private directory that cannot be made or
  // that someone else could write to switches the check off.
  manager(std::string owner, std::string repository, const std::string& version, int argc, char** argv,
          std::ostream& output, std::istream& input = std::cin);

  // Asks the release repository at most once a day (always with --force-upgrade, never with --dont-upgrade
  // alone). Returns in every case except an accepted upgrade, which ends the process with status 0. Nothing
  // that goes wrong here reaches the caller.
  void propose_upgrade_when_needed();

  std::filesystem::path temp_dir() const;
  std::filesystem::path previous_check_file() const;
  const version_t& current_version() const { return current_; }

  // Where the releases are asked for; the process-wide GitHub API root unless a test points it elsewhere.
  std::string api_root;

 private:
  bool check_is_due() const;
  void on_latest_release(const gh::releases::release_t& release);
  bool user_accepts();
  void install(const gh::releases::release_t& release, const gh::releases::asset_t& asset, const std::string& sha1);

  std::string owner_;
  std::string repository_;
  version_t current_;
  std::filesystem::path executable_;
  std::ostream& output_;
  std::istream& input_;
  bool force_ = false;
  bool dont_ = false;
  bool auto_ = false;
  std::filesystem::path private_dir_;
  bool private_dir_is_ours_ = false;
};
}  // namespace upgrd
