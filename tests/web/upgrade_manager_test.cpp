#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "qeb/file.hpp"
#include "tests/support/captured_stdout.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/web/zip_bytes.hpp"
#include "web/sha1.hpp"
#include "web/upgrade_manager.hpp"

namespace {
namespace fs = std::filesystem;

long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Shipping writes to standard output itself; tests keep it out of their own.
using kuzo_test::captured_stdout;

const char* const prompt = "[y]es or [n]o ? Either type y or n + Return : \n";
const char* const reminder =
    "You will be reminded in 24h for the update again. Or pass --force-upgrade if you want it earlier\n";

class upgrade : public ::testing::Test {
 protected:
  // The release repository's latest release is tag, with one Linux asset served from the fixture.
  void serve(const std::string& tag, const std::string& notes, const std::string& archive = "") {
    qeb::file::from_string((dir.path() / "gh" / "kuzo-linux.zip").string(), archive);
    const nlohmann::json release = {{"tag_name", tag},
                                    {"name", "Release " + tag},
                                    {"body", notes},
                                    {"assets", nlohmann::json::array({{{"name", "kuzo-linux.zip"},
                                                                       {"file", "kuzo-linux.zip"}}})}};
    const nlohmann::json world = {{"repos", {{"kuzo-labs/cli", {{"releases", nlohmann::json::array({release})}}}}}};
    qeb::file::from_string((dir.path() / "gh" / "github.json").string(), world.dump());
    server = std::make_unique<kuzo_test::standin>(kuzo_test::standin_path("github.py"), dir.path() / "gh.log",
                                                  std::vector<std::string>{"--fixture", (dir.path() / "gh").string()});
  }
  // Runs one check with the given words and standard input; returns what it wrote.
  std::string check(std::vector<std::string> words, const std::string& answers = "") {
    words.insert(words.begin(), "kuzo");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    std::ostringstream out;
    std::istringstream in(answers);
    captured_stdout shipping;
    upgrd::manager manager("kuzo-labs", "cli", "v0.0.31", static_cast<int>(argv.size()), argv.data(), out, in);
    if (server) manager.api_root = server->url();
    manager.propose_upgrade_when_needed();
    shipped = shipping.text();
    return out.str();
  }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    std::ifstream in(dir.path() / "gh.log");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line)["path"]);
    return out;
  }
  fs::path private_dir() const { return dir.path() / "tmp" / ("kuzo-labs-" + std::to_string(::geteuid())); }
  fs::path check_file() const { return private_dir() / "kuzo-labs.cli.checked"; }
  void stamp(const std::string& text) { qeb::file::from_string(check_file().string(), text); }
  long requests_for(const std::string& path) {
    const auto all = paths();
    return std::count(all.begin(), all.end(), path);
  }

  kuzo_test::scoped_env no_proxy{"http_proxy", std::nullopt};
  kuzo_test::temp_dir dir;
  kuzo_test::scoped_env tmp{"TMPDIR", (fs::create_directories(dir.path() / "tmp"), (dir.path() / "tmp").string())};
  std::unique_ptr<kuzo_test::standin> server;
  std::string shipped;  // what the last check's shipping wrote
  const std::string archive = kuzo_test::zip_bytes({{"bin/other", "new"}});
  const std::string notes = "Fixes.\nkuzo-linux.zip:" + upper(sha1::to_hex(sha1::hash(archive))) + "\n";
};
}  // namespace

TEST_F(upgrade, asks_at_most_once_a_day_unless_forced_and_records_the_check) {
  struct row {
    std::string stamp;
    std::vector<std::string> words;
    size_t requests;
  };
  const std::string day_old = std::to_string(now_seconds() - 25 * 3600);
  const std::string recent = std::to_string(now_seconds() - 23 * 3600);
  const std::vector<row> rows{
      {"", {}, 1},
      {recent, {}, 0},
      {" " + day_old + "trailing", {}, 1},
      {day_old, {"--dont-upgrade"}, 0},
      {recent, {"--dont-upgrade", "--force-upgrade"}, 1},
      {recent, {"--force-upgrade=1"}, 0},
      {"letters", {"--force-upgrade"}, 0},
      {"99999999999999999999", {"--force-upgrade"}, 0},
      {"9999999999999", {}, 0},
      {"-9999999999999", {}, 1},
  };
  serve("v0.0.31", notes);
  size_t seen = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE("stamp '" + r.stamp + "' " + (r.words.empty() ? "" : r.words.back()));
    fs::create_directories(private_dir());
    fs::permissions(private_dir(), fs::perms::owner_all);
    stamp(r.stamp);
    check(r.words);
    EXPECT_EQ(paths().size() - seen, r.requests);
    seen = paths().size();
    const std::string after = qeb::file::to_string(check_file().string());
    if (r.requests == 1) {
      EXPECT_LE(std::abs(std::stoll(after) - now_seconds()), 5);
      EXPECT_EQ(after.find('\n'), std::string::npos);
    } else {
      EXPECT_EQ(after, r.stamp);
    }
  }
  for (const auto& p : paths()) EXPECT_EQ(p, "/repos/kuzo-labs/cli/releases/latest");
  struct stat st {};
  ASSERT_EQ(::lstat(private_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(upgrade, a_private_directory_others_could_enter_switches_the_check_off) {
  serve("v0.0.32", notes, archive);
  fs::create_directories(dir.path() / "elsewhere");
  for (const std::string kind : {"group-writable", "symlink", "file"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(private_dir());
    if (kind == "group-writable") {
      fs::create_directory(private_dir());
      fs::permissions(private_dir(), fs::perms(0770));
    } else if (kind == "symlink") {
      fs::create_directory_symlink(dir.path() / "elsewhere", private_dir());
    } else {
      qeb::file::from_string(private_dir().string(), "");
    }
    EXPECT_EQ(check({"--force-upgrade"}), "");
  }
  EXPECT_TRUE(paths().empty());
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

TEST_F(upgrade, only_a_higher_version_is_offered) {
  const std::vector<std::pair<std::string, bool>> tags{
      {"v0.0.31", false}, {"0.0.30", false}, {"latest", false}, {"v0.1.0", true}, {"V0.0.32-rc1", true}};
  for (const auto& [tag, offered] : tags) {
    SCOPED_TRACE(tag);
    server.reset();
    serve(tag, notes);
    const std::string out = check({"--force-upgrade"}, "n\n");
    if (offered) {
      EXPECT_EQ(out.rfind("\U0001F195 web_tests version available on kuzo-labs/cli.\ncurrent version : v0.0.31\n"
                          "new version : " + tag + "\n\nRelease " + tag + "\n" +
                          std::string(("Release " + tag).size(), '^') + "\n" + notes + "\n" +
                          "Do you want to perform the upgrade ?.\n" + prompt + reminder,
                          0),
                0u)
          << out;
    } else {
      EXPECT_EQ(out, "\U0001F44D web_tests from kuzo-labs/cli is up-to-date : local : v0.0.31, remote : " + tag + "\n");
    }
  }
}

TEST_F(upgrade, answers_are_read_one_character_at_a_time_and_the_end_of_input_is_a_no) {
  // Lower-case notes: an accepted upgrade stops before downloading anything.
  serve("v0.0.32", "kuzo-linux.zip:" + sha1::to_hex(sha1::hash(archive)), archive);
  const std::string skipped = "No SHA-1 for kuzo-linux.zip in the release notes: upgrade skipped.\n";
  struct row {
    std::vector<std::string> words;
    std::string answers;
    size_t prompts;
    bool accepted;
  };
  const std::vector<row> rows{
      {{}, "x\ny\n", 3, true}, {{}, "yes\n", 1, true},  {{}, "N", 1, false},
      {{}, "", 1, false},       {{}, "x", 2, false},      {{"--auto-upgrade"}, "", 0, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("answers '" + r.answers + "'");
    auto words = r.words;
    words.push_back("--force-upgrade");
    const std::string out = check(words, r.answers);
    EXPECT_EQ(occurrences(out, "Do you want to perform the upgrade ?.\n"), 1u);
    EXPECT_EQ(occurrences(out, prompt), r.prompts);
    EXPECT_EQ(occurrences(out, reminder), r.accepted ? 0u : 1u);
    EXPECT_EQ(occurrences(out, skipped), r.accepted ? 1u : 0u);
  }
  for (const auto& p : paths()) EXPECT_EQ(p, "/repos/kuzo-labs/cli/releases/latest");
}

TEST_F(upgrade, a_download_that_does_not_match_the_notes_installs_nothing) {
  serve("v0.0.32", "kuzo-linux.zip:" + std::string(40, 'A'), archive);
  const std::string out = check({"--force-upgrade", "--auto-upgrade"});
  EXPECT_NE(out.find("expected sha1 : " + std::string(40, 'a') + "\n"), std::string::npos);
  EXPECT_EQ(requests_for("/download/v0.0.32/kuzo-linux.zip"), 6);
  EXPECT_EQ(occurrences(shipped, "exepected hash : " + std::string(40, 'a')), 6u);  // five retries, the failure
  EXPECT_NE(shipped.find("\u25CF [err] Downloading v0.0.32."), std::string::npos) << shipped;
  EXPECT_FALSE(fs::exists(private_dir() / "cli" / "downloads" / "v0.0.32.zip"));
  EXPECT_FALSE(fs::exists(private_dir() / "cli" / "v0.0.32"));
}

TEST_F(upgrade, an_archive_without_the_program_or_a_tag_that_is_no_plain_name_is_not_installed) {
  serve("v0.0.32", notes, archive);
  EXPECT_NE(check({"--force-upgrade", "--auto-upgrade"})
                .find("The release v0.0.32 holds no program web_tests in bin: upgrade skipped.\n"),
            std::string::npos);
  EXPECT_EQ(qeb::file::to_string((private_dir() / "cli" / "v0.0.32" / "other").string()), "new");

  for (const std::string tag : {"v0.0.40/../../x", ".."}) {
    SCOPED_TRACE(tag);
    server.reset();
    serve(tag == ".." ? "v0.0.41/.." : tag, notes, archive);
    const std::string out = check({"--force-upgrade", "--auto-upgrade"});
    EXPECT_NE(out.find("cannot name a directory: upgrade skipped.\n"), std::string::npos) << out;
    EXPECT_EQ(requests_for("/download/v0.0.32/kuzo-linux.zip"), 1);  // only the first release's
    EXPECT_EQ(static_cast<long>(paths().size()) - requests_for("/repos/kuzo-labs/cli/releases/latest"), 1);
  }
}
