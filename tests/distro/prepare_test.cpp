/*
 * Runs the preparation of a toolchain distribution against real files in a temporary directory:
 * choosing the distro.json, copying it into the tool home when it isn't a local override, and
 * selecting the tools for this platform. Tests steer it through environment variables and process
 * globals, then read the selection back from tools_for_current_platform and the id from QVVK_ID.
 * Since parsing appends to that selection, a test that prepares several times either clears it or
 * counts on the sum. Small scope types change the pinned address and the program's own path, and
 * put them back on exit. The last tests cover entry values that leave the tool home and the target
 * names that are accepted.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "distro/address.hpp"
#include "distro/bundled_distribution.hpp"
#include "distro/distro.hpp"
#include "distro/done_marker.hpp"
#include "distro/ship.hpp"
#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "qeb/process_globals.hpp"
#include "tests/distro/fresh_selection.hpp"
#include "tests/support/captured_stdout.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/temp_dir.hpp"
#include "web/sha1.hpp"

namespace {
namespace fs = std::filesystem;
using lacuret::distro::tools_for_current_platform;

// Two full-length values that differ in their first seven digits, the part that ends up in
// directory names and in get_sha_from_name.
const std::string sha_a = "aaaaaaa000000000000000000000000000000000";
const std::string sha_b = "bbbbbbb000000000000000000000000000000000";

// Pastes the strings in without JSON escaping, so arguments must not hold quotes or backslashes.
// The root also names the zip, which lets a test recognise an entry by its root alone.
std::string entry(const std::string& sha, const std::string& root) {
  return R"({"url": "file:///x/)" + root + R"(.zip", "sha1": ")" + sha + R"(", "root": ")" + root + "\"}";
}

// Items in file order, each with platform keys this machine must skip.
std::string fixture() {
  // The key order is deliberate: "env" has "linux" before "all" and "pair" lists "go" twice, so
  // file order, sorted order and list order give different selections.
  return R"({
  "modes": {"default": ["env"], "pair": ["go", "env", "go"]},
  "distro": [
    {"name": "go", "platforms": {
      "windows": {"x86_64": )" + entry(sha_a, "win") + R"(},
      "linux": {"arm64": )" + entry(sha_a, "arm") + R"(, "x86_64": )" + entry(sha_a, "go-linux") + R"(}}},
    {"name": "env", "platforms": {
      "linux": {"universal": )" + entry(sha_b, "env-linux") + R"(},
      "all": {"universal": )" + entry(sha_a, "env-all") + R"(}}}
  ]})";
}

// Each test starts with an empty selection, the pinned id and an isolated tool home.
class prepare : public ::testing::Test {
 protected:
  // Writes the file but points no variable at it; each test decides how the program comes to find
  // it.
  void SetUp() override {
    distro = dir.path() / "fixture" / "distro.json";
    write(distro, fixture());
  }
  // The stream is a temporary, so it is flushed and closed when the statement ends and the next
  // line can already read or hash the file. An existing file is replaced.
  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Gives each selected tool as "name:root" in selection order, for example "env:env-all", so one
  // comparison checks choice, order and duplicates.
  std::vector<std::string> roots() const {
    std::vector<std::string> out;
    for (const auto& t : tools_for_current_platform) out.push_back(*t.name + ":" + t.root);
    return out;
  }

  // Must stay the first member: the initialiser of home below uses its path, and members are built
  // in the order they are declared.
  kuzo_test::temp_dir dir;
  // Only names the directory. Nothing creates it here, so tests can take its absence as proof that
  // nothing was shipped.
  kuzo_test::scoped_env home{"KUZO_HOME_DIR", (dir.path() / "home").string()};
  // This and the variables below could be set in the shell that runs the tests and would then
  // choose another home, file or hash.
  kuzo_test::scoped_env qvvk_home{"QVVK_HOME_DIR", std::nullopt};
  kuzo_test::scoped_env qvvk_json{"QVVK_DISTRO_JSON", std::nullopt};
  kuzo_test::scoped_env kuzo_json{"KUZO_DISTRO_JSON", std::nullopt};
  kuzo_test::scoped_env qvvk_sha{"QVVK_DISTRO_JSON_SHA1", std::nullopt};
  kuzo_test::scoped_env kuzo_sha{"KUZO_DISTRO_JSON_SHA1", std::nullopt};
  kuzo_test::scoped_env no_proxy{"http_proxy", std::nullopt};
  fs::path distro;
  // prepare changes globals that outlive a test; without this, tools selected by one test would
  // show up in the next.
  kuzo_test::fresh_selection selection;
};
}  // namespace

TEST_F(prepare, local_override_is_used_where_it_lies_and_names_the_distribution) {
  kuzo_test::scoped_env json("KUZO_DISTRO_JSON", distro.string());
  lacuret::distro::prepare("default");
  const std::string sha = sha1::to_hex(sha1::hash(qeb::file::to_string(distro.string())));
  // The id is the first seven digits of the hash of the file that was used.
  EXPECT_EQ(lacuret::distro::QVVK_ID, sha.substr(0, 7));
  // "default" lists only "env". Its "all" entry comes first although the file has "linux" first,
  // because platform keys are taken in byte order.
  EXPECT_EQ(roots(), (std::vector<std::string>{"env:env-all", "env:env-linux"}));
  // Nothing is copied into the tool home.
  EXPECT_FALSE(fs::exists(dir.path() / "home"));
}

TEST_F(prepare, newer_override_name_wins) {
  const fs::path other = dir.path() / "other.json";
  // An empty tool list makes the two files easy to tell apart: no tools if this one is read, three
  // if the fixture is.
  write(other, R"({"modes": {}, "distro": []})");
  kuzo_test::scoped_env old_name("QVVK_DISTRO_JSON", distro.string());
  {
    kuzo_test::scoped_env new_name("KUZO_DISTRO_JSON", other.string());
    lacuret::distro::prepare("all");
    EXPECT_TRUE(tools_for_current_platform.empty());
  }
  // The newer variable is gone with its scope, so the older one counts again. The earlier call
  // added nothing, so the three tools all come from this one.
  lacuret::distro::prepare("all");
  EXPECT_EQ(tools_for_current_platform.size(), 3u);
}

TEST_F(prepare, selection_by_mode) {
  struct row {
    std::string mode;
    std::vector<std::string> expected;
  };
  const std::vector<row> table = {
      // "all" needs no "all" list; items in file order, then OS and arch keys in byte order.
      {"all", {"go:go-linux", "env:env-all", "env:env-linux"}},
      // Item order wins over list order; a name listed twice is taken twice.
      {"pair", {"go:go-linux", "go:go-linux", "env:env-all", "env:env-linux"}},
      {"unknown", {}},
  };
  for (const auto& r : table) {
    // Parsing appends, so without this each row would also see the tools of the rows before it.
    tools_for_current_platform.clear();
    lacuret::distro::parse_distro_file(distro, r.mode);
    EXPECT_EQ(roots(), r.expected) << r.mode;
  }
  // The lookup finds the "all" entry first.
  tools_for_current_platform.clear();
  lacuret::distro::parse_distro_file(distro, "default");
  // "env" was selected twice, with sha_a under "all" and sha_b under "linux"; the seven digits
  // returned show which of them was found.
  EXPECT_EQ(lacuret::distro::get_sha_from_name("env"), "aaaaaaa");
}

TEST_F(prepare, a_second_preparation_appends) {
  kuzo_test::scoped_env json("KUZO_DISTRO_JSON", distro.string());
  lacuret::distro::prepare("default");
  lacuret::distro::prepare("all");
  // Two tools from "default" followed by three from "all" make five: entries already selected are
  // neither dropped nor merged.
  EXPECT_EQ(roots(), (std::vector<std::string>{"env:env-all", "env:env-linux", "go:go-linux", "env:env-all",
                                               "env:env-linux"}));
}

TEST_F(prepare, unreadable_or_malformed_files_raise_and_select_nothing) {
  const fs::path missing = dir.path() / "missing.json";
  const fs::path no_modes = dir.path() / "no_modes.json";
  write(no_modes, R"({"distro": []})");
  const fs::path broken = dir.path() / "broken.json";
  write(broken, "{");
  {
    kuzo_test::scoped_env json("KUZO_DISTRO_JSON", missing.string());
    try {
      lacuret::distro::prepare("default");
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Reading File " + missing.string() + " error No such file or directory");
    }
  }
  {
    kuzo_test::scoped_env json("KUZO_DISTRO_JSON", no_modes.string());
    try {
      lacuret::distro::prepare("default");
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      // The message quotes the parsed document written out again, which is why the space after the
      // colon in the file is missing here.
      EXPECT_EQ(std::string(e.what()), "Error in " + no_modes.string() + R"(: Missing key modes in JSON Object : {"distro":[]})");
    }
  }
  {
    kuzo_test::scoped_env json("KUZO_DISTRO_JSON", broken.string());
    // Checks only that something is thrown, not the type or wording of the error for broken JSON.
    EXPECT_ANY_THROW(lacuret::distro::prepare("default"));
  }
  // Checked once for all three failures, as the selection is not cleared between them.
  EXPECT_TRUE(tools_for_current_platform.empty());
}

TEST_F(prepare, address_override_needs_its_sha1_before_any_download) {
  // Nothing listens on port 9: a request would fail differently.
  kuzo_test::scoped_env json("KUZO_DISTRO_JSON", "http://127.0.0.1:9/distro.json");
  // The fixture has unset both SHA-1 variables, so the address is all that prepare gets.
  try {
    lacuret::distro::prepare("default");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Couldn't download distribution file at http://127.0.0.1:9/distro.json: "
                 "KUZO_DISTRO_JSON_SHA1 should be defined");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "home"));
}

TEST_F(prepare, ship_all_records_the_mode_as_exact_bytes) {
  const fs::path mode_file = dir.path() / "home" / ".distro.mode";
  lacuret::distro::ship_all("linux-cxx17", "all");
  EXPECT_EQ(qeb::file::to_string(mode_file.string()), "all");
  // A shorter mode must replace the earlier text completely; "all" left in the file would fail the
  // comparison.
  lacuret::distro::ship_all("linux-cxx17", "");
  EXPECT_EQ(qeb::file::to_string(mode_file.string()), "");
}

namespace {
// Points the pinned pair elsewhere for one scope.
struct pinned_at {
  // The old values are copied in the initialiser list, before the body overwrites the globals.
  pinned_at(std::string url, std::string sha1)
      : old_url(lacuret::distro::DISTRO_JSON_URL), old_sha1(lacuret::distro::DISTRO_JSON_SHA1) {
    lacuret::distro::DISTRO_JSON_URL = std::move(url);
    lacuret::distro::DISTRO_JSON_SHA1 = std::move(sha1);
  }
  // Runs also when a fatal assertion leaves the test early, so later tests still find the original
  // pair.
  ~pinned_at() {
    lacuret::distro::DISTRO_JSON_URL = old_url;
    lacuret::distro::DISTRO_JSON_SHA1 = old_sha1;
  }
  std::string old_url, old_sha1;
};

size_t request_count(const fs::path& log) {
  std::ifstream in(log);
  size_t n = 0;
  // Adds one for each line that isn't empty. A log that can't be opened gives zero.
  for (std::string line; std::getline(in, line);) n += !line.empty();
  return n;
}
}  // namespace

TEST_F(prepare, pinned_file_is_shipped_once_into_the_tool_home) {
  const std::string sha = sha1::to_hex(sha1::hash(qeb::file::to_string(distro.string())));
  pinned_at pinned("file://" + distro.string(), sha);
  // An override that is set but empty counts as none: the pinned address is still used.
  kuzo_test::scoped_env empty_override("KUZO_DISTRO_JSON", "");
  const fs::path shipped = dir.path() / "home" / "distro.json";

  lacuret::distro::prepare("default");
  EXPECT_EQ(qeb::file::to_string(shipped.string()), qeb::file::to_string(distro.string()));
  // The marker beside the copy holds the full hash and no line end.
  EXPECT_EQ(qeb::file::to_string(shipped.string() + ".kuzo.done"), sha);
  EXPECT_EQ(lacuret::distro::QVVK_ID, sha.substr(0, 7));
  EXPECT_EQ(roots(), (std::vector<std::string>{"env:env-all", "env:env-linux"}));

  // Done: the source is not read again. A marker left without its file is not done.
  fs::rename(distro, distro.string() + ".away");
  // Succeeds although the source has been moved away, because the copy and its marker are both in
  // place.
  lacuret::distro::prepare("default");
  // Removes the copy but leaves its marker, so the next call has to go back to the source, which
  // is still away.
  fs::remove(shipped);
  testing::internal::CaptureStdout();
  EXPECT_THROW(lacuret::distro::prepare("default"), std::runtime_error);
  testing::internal::GetCapturedStdout();
  fs::rename(distro.string() + ".away", distro);
  // The failed call must not block later ones: with the source back, the same call ships the file
  // again.
  lacuret::distro::prepare("default");
  EXPECT_EQ(qeb::file::to_string(shipped.string()), qeb::file::to_string(distro.string()));
}

TEST_F(prepare, address_override_is_shipped_with_the_newer_sha1_variable) {
  const std::string sha = sha1::to_hex(sha1::hash(qeb::file::to_string(distro.string())));
  // Serves the fixture's directory, so the file is found at "/distro.json" and each request can be
  // counted in the log.
  kuzo_test::standin server(kuzo_test::standin_path("httpsrv.py"), dir.path() / "s.log",
                            {"--root", distro.parent_path().string()});
  const std::string address = server.url() + "/distro.json";
  kuzo_test::scoped_env json("KUZO_DISTRO_JSON", address);
  kuzo_test::scoped_env old_sha("QVVK_DISTRO_JSON_SHA1", std::string(40, '0'));
  {
    // With both variables set, only this one holds the hash of the served file, so success shows
    // that it is the one read.
    kuzo_test::scoped_env new_sha("KUZO_DISTRO_JSON_SHA1", sha);
    lacuret::distro::prepare("default");
    // The second call finds the copy marked with the expected hash and sends no request, which the
    // count of one below confirms.
    lacuret::distro::prepare("default");
  }
  EXPECT_EQ(request_count(server.log()), 1u);
  EXPECT_EQ(qeb::file::to_string((dir.path() / "home" / "distro.json").string()),
            qeb::file::to_string(distro.string()));
  EXPECT_EQ(lacuret::distro::QVVK_ID, sha.substr(0, 7));

  // Only the older variable, with a hash the file never has: six attempts, then the shipping error naming why.
  testing::internal::CaptureStdout();
  try {
    // The expected hash now differs from the one in the marker, so the copy from before doesn't
    // count as done and the download starts again.
    lacuret::distro::prepare("default");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Impossible to ship " + address + ": [" + address +
                                         "]: Download error ( i.e. expected hash : " + std::string(40, '0') +
                                         ", received : " + sha + " ), retrying 0 times.");
  }
  testing::internal::GetCapturedStdout();
  // One request from the successful shipping plus six failed attempts.
  EXPECT_EQ(request_count(server.log()), 7u);
}

namespace {
// The scope runs as if the program were the executable at path.
struct running_as {
  // Changes only the path that the program believes it was started from; the tests here never
  // create a file at it.
  explicit running_as(fs::path path) : old(kuzo::cli::CURRENT_KUZO_BINARY) {
    kuzo::cli::CURRENT_KUZO_BINARY = std::move(path);
  }
  ~running_as() { kuzo::cli::CURRENT_KUZO_BINARY = old; }
  fs::path old;
};

// Addresses written relative to the file, as the build writes its own distribution; one absolute for contrast.
std::string relative_fixture() {
  // The second tool has an absolute address but a patch with a relative one, so a patch has to be
  // resolved separately from its tool.
  return R"({"modes": {"default": ["env", "emsdk"]}, "distro": [
    {"name": "env", "platforms": {"all": {"universal": {"url": "env.zip", "sha1": ")" + sha_a + R"(", "root": "env"}}}},
    {"name": "emsdk", "platforms": {"linux": {"x86_64": {"url": "https://h.test/emsdk.zip", "sha1": ")" + sha_b +
         R"(", "root": "emsdk", "patches": [{"url": "patches/p.txt", "sha1": ")" + sha_a + R"("}]}}}}]})";
}

// Equals the hash of the file that write makes from the same text, as that is written in binary
// mode without any conversion.
std::string sha1_of_text(const std::string& text) { return sha1::to_hex(sha1::hash(text)); }
}  // namespace

TEST_F(prepare, without_a_pinned_address_the_distribution_beside_the_executable_is_shipped) {
  // The installed program finds its distribution in ../share/kuzo/distribution as seen from bin,
  // the one in a build tree in the directory next to it.
  struct row {
    std::string layout;
    fs::path executable, distribution;
  };
  const fs::path root = dir.path() / "layouts";
  const std::vector<row> table = {
      {"installed", root / "p" / "bin" / "kuzo", root / "p" / "share" / "kuzo" / "distribution"},
      {"build tree", root / "my build" / "kuzo", root / "my build" / "distribution"},
  };
  for (const auto& r : table) write(r.distribution / "distro.json", relative_fixture());
  // Beside the installed program too, but another file: taking it would fail the SHA-1 check.
  write(root / "p" / "bin" / "distribution" / "distro.json", "{}");
  const std::string sha = sha1_of_text(relative_fixture());
  // An empty address sends prepare to look beside the executable, while the pinned SHA-1 still
  // decides whether the file found is accepted.
  pinned_at pinned("", sha);

  for (const auto& r : table) {
    SCOPED_TRACE(r.layout);
    tools_for_current_platform.clear();
    // Each layout gets its own home; in a shared one the second round would find the copy of the
    // first already done and would not show where its own file came from.
    const fs::path home_dir = dir.path() / ("home " + r.layout);
    kuzo_test::scoped_env home("KUZO_HOME_DIR", home_dir.string());
    running_as program(r.executable);
    lacuret::distro::prepare("default");
    // The copy keeps the relative addresses byte for byte; they are made absolute only in the
    // selection.
    EXPECT_EQ(qeb::file::to_string((home_dir / "distro.json").string()), relative_fixture());
    EXPECT_EQ(lacuret::distro::QVVK_ID, sha.substr(0, 7));
    // Fatal, because the lines below index into the selection.
    ASSERT_EQ(tools_for_current_platform.size(), 2u);
    // Relative addresses count from the distribution's own directory, not from the tool home where
    // the copy lies.
    EXPECT_EQ(tools_for_current_platform[0].url, lacuret::distro::file_address(r.distribution / "env.zip"));
    EXPECT_EQ(tools_for_current_platform[1].url, "https://h.test/emsdk.zip");
    EXPECT_EQ(tools_for_current_platform[1].patches->at(0).url,
              lacuret::distro::file_address(r.distribution / "patches" / "p.txt"));
  }
}

TEST_F(prepare, a_program_without_its_own_distribution_beside_it_says_where_it_looked) {
  const fs::path bin = dir.path() / "p" / "bin";
  pinned_at pinned("", sha1_of_text(relative_fixture()));
  running_as program(bin / "kuzo");
  try {
    lacuret::distro::prepare("default");
    FAIL() << "no exception";
  } catch (const lacuret::distro::distribution_not_found& e) {
    EXPECT_EQ(std::string(e.what()),
              "No toolchain distribution found: kuzo looked for \"" +
                  (dir.path() / "p" / "share" / "kuzo" / "distribution" / "distro.json").string() + "\" and \"" +
                  (bin / "distribution" / "distro.json").string() +
                  "\". Install kuzo with `cmake --install`, which puts its distribution beside it, or set "
                  "KUZO_DISTRO_JSON to a distribution file.");
  }
  // The search fails before the tool home is even created.
  EXPECT_FALSE(fs::exists(dir.path() / "home"));

  // Another file than the one the program was built with fails the SHA-1 check and is not kept.
  write(bin / "distribution" / "distro.json", relative_fixture() + "\n");
  {
    kuzo_test::captured_stdout quiet;
    try {
      lacuret::distro::prepare("default");
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      const std::string address = lacuret::distro::file_address(bin / "distribution" / "distro.json");
      const std::string cause = "[" + address + "]: Download error ( i.e. expected hash : ";
      // Compares only the start of the message: rfind with position 0 can match nowhere else. The
      // received hash and the retry count that follow are left open.
      EXPECT_EQ(std::string(e.what()).rfind("Impossible to ship distro.json: " + cause, 0), 0u) << e.what();
    }
  }
  EXPECT_FALSE(fs::exists(dir.path() / "home" / "distro.json"));
  EXPECT_TRUE(tools_for_current_platform.empty());

  // What the message advises works without anything beside the program; its addresses are taken from where it lies.
  kuzo_test::scoped_env json("KUZO_DISTRO_JSON", (bin / "distribution" / "distro.json").string());
  // This is the file that was just refused, with its extra line end. A local override is not
  // checked against the pinned hash, so it is accepted.
  lacuret::distro::prepare("default");
  ASSERT_EQ(tools_for_current_platform.size(), 2u);
  EXPECT_EQ(tools_for_current_platform[0].url, lacuret::distro::file_address(bin / "distribution" / "env.zip"));
}

// A program copied alone, or an installed prefix whose share/ went, after a first use filled the tool home.
TEST_F(prepare, a_program_whose_distribution_is_gone_uses_the_tool_homes_copy_and_fetches_nothing) {
  const fs::path bin = dir.path() / "p" / "bin";
  const fs::path home_dir = dir.path() / "home";
  const std::string sha = sha1_of_text(relative_fixture());
  pinned_at pinned("", sha);
  running_as program(bin / "kuzo");
  write(bin / "distribution" / "distro.json", relative_fixture());
  // First use, with the distribution still there: it puts the copy and its marker into the tool
  // home.
  lacuret::distro::prepare("default");
  fs::remove_all(bin / "distribution");
  // Taken from the function that builds the message, so the checks below compare the whole text
  // without spelling out the paths again.
  const std::string looked = lacuret::distro::no_bundled_distribution(bin / "kuzo").what();

  tools_for_current_platform.clear();
  lacuret::distro::prepare("default");
  EXPECT_EQ(lacuret::distro::QVVK_ID, sha.substr(0, 7));
  ASSERT_EQ(tools_for_current_platform.size(), 2u);
  const auto env = tools_for_current_platform[0];
  // With the distribution gone there is no directory to resolve against, so the address stays as
  // written in the copy. Preparing still succeeds; only fetching this tool would fail.
  EXPECT_EQ(env.url, "env.zip");
  EXPECT_EQ(tools_for_current_platform[1].url, "https://h.test/emsdk.zip");

  // A tool already there is left as it is; one still to fetch has nowhere to come from.
  const fs::path target = home_dir / "env" / "aaaaaaa";
  // Ships the selected tool into <home>/env/aaaaaaa. It is called twice, before and after that
  // directory is marked as done.
  const auto ship_env = [&] {
    lacuret::distro::ship("env/" + env.sha1, env.url, env.sha1, target, fs::path(env.root), "shipping env",
                          lacuret::distro::get_download_dir(), true, std::nullopt);
  };
  try {
    ship_env();
    ADD_FAILURE() << "no exception";
  } catch (const lacuret::distro::distribution_not_found& e) {
    EXPECT_EQ(std::string(e.what()), looked);
  }
  // An empty directory with the right marker is enough: shipping trusts the marker and never gets
  // as far as the address.
  fs::create_directories(target);
  lacuret::write_already_done(target, env.sha1, ".kuzo.done");
  EXPECT_NO_THROW(ship_env());

  // The copy stands in for the program's own only while it is that file, and only with the marker it got then.
  for (const auto& [file, text] : {std::pair{home_dir / "distro.json", relative_fixture() + " "},
                                   std::pair{home_dir / "distro.json.kuzo.done", sha_a}}) {
    // Each round spoils one file, first the copy by a trailing space and then its marker by
    // another hash, and puts it back so that the next round tests a single difference.
    const std::string kept = qeb::file::to_string(file.string());
    write(file, text);
    try {
      lacuret::distro::prepare("default");
      // Not fatal, so the loop still restores the file and goes on to the other case.
      ADD_FAILURE() << file;
    } catch (const lacuret::distro::distribution_not_found& e) {
      EXPECT_EQ(std::string(e.what()), looked);
    }
    write(file, kept);
  }
}

// Values of an entry name directories that shipping creates, replaces and removes: none may lead out of the tool
// home, and nothing is selected from a file that holds one.
TEST_F(prepare, entries_whose_values_leave_the_tool_home_are_refused) {
  struct row {
    std::string field, value;
  };
  // The hashes are one digit short, one too long, or 40 characters with one that isn't
  // hexadecimal. Paths are judged after folding: "a/../../outside" becomes "../outside", and
  // "a/.." becomes the tool home itself, which is refused as well.
  const std::vector<row> rows = {
      {"sha1", "../../../../victim-sha"}, {"sha1", sha_a.substr(1)}, {"sha1", sha_a + "0"},
      {"sha1", "g" + sha_a.substr(1)},    {"root", "/etc"},           {"root", "../outside"},
      {"root", "a/../../outside"},        {"target", "/opt/x"},       {"target", "../x"},
      {"target", ""},                     {"target", "."},            {"name", "../x"},
      {"name", "/x"},                     {"name", "a/.."},           {"relative_dest_file", "../../x.cmake"},
      {"relative_dest_file", ""},         {"module_path", "/usr/share"},
  };
  for (const auto& r : rows) {
    // Starts from a valid entry and spoils one field, so a refusal can only come from that field.
    nlohmann::json tool = nlohmann::json::parse(entry(sha_a, "env"));
    // Also goes into the "default" list below, so that an entry with a bad name is still one the
    // mode asks for.
    std::string name = "env";
    if (r.field == "name")
      name = r.value;
    else
      tool[r.field] = r.value;
    // In nlohmann's braced lists, pairs that start with a string become an object and other lists
    // an array; the nesting depth therefore decides the shape of the document.
    const nlohmann::json file = {{"modes", {{"default", {name}}}},
                                 {"distro", {{{"name", name}, {"platforms", {{"all", {{"universal", tool}}}}}}}}};
    write(distro, file.dump());
    try {
      lacuret::distro::parse_distro_file(distro, "default");
      ADD_FAILURE() << r.field << " " << r.value;
    } catch (const qeb::input_error& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid distribution entry " + name + ": " + r.field + " " + r.value);
    }
    // There is no clear in this loop: one row that selected its tool would make this fail for the
    // rows after it too.
    EXPECT_TRUE(tools_for_current_platform.empty()) << r.field << " " << r.value;
  }
  // Folded paths that stay inside, and upper-case digits, are values like any other.
  nlohmann::json tool = nlohmann::json::parse(entry("ABCDEF0" + sha_a.substr(7), "env/../env-root"));
  tool["target"] = "tools/env";
  tool["relative_dest_file"] = "sub/../Gate.cmake";
  write(distro, nlohmann::json({{"modes", {{"default", {"env"}}}},
                                {"distro", {{{"name", "env"}, {"platforms", {{"all", {{"universal", tool}}}}}}}}})
                    .dump());
  lacuret::distro::parse_distro_file(distro, "default");
  // The directory is the entry's target, here in place of its name, followed by the first seven
  // digits of the hash with their case kept.
  EXPECT_EQ(lacuret::distro::target_dir_from_tool("env"), (dir.path() / "home" / "tools/env" / "ABCDEF0").string());
}

TEST_F(prepare, a_target_must_be_one_the_environments_offer) {
  write(distro, R"({"modes": {}, "distro": [{"name": "environments", "platforms": {"all": {"universal": )" +
                    entry(sha_a, "environments") + "}}}]}");
  lacuret::distro::parse_distro_file(distro, "all");
  const fs::path environments = lacuret::distro::target_dir_from_tool("environments");
  // The keys of this mapping are targets, whether or not a toolchain file of that name exists.
  write(environments / "build_engine_mapping.json", R"({"linux-cxx17": "Ninja", "wasm-cxx17": "Ninja"})");
  // A toolchain file without a generator of its own is a target too; other files are not.
  write(environments / "gcc-12.cmake", "");
  write(environments / "linux.pkr.js", "");
  // Lies one level above the environments, so "../x" leads to a file that exists and must be
  // refused for where it points.
  write(environments / "../x.cmake", "");
  for (const std::string target : {"linux-cxx17", "gcc-12"}) lacuret::distro::check_target(target);
  // Besides names that are simply unknown, these try the empty name, the two dot directories, and
  // a valid target followed by a way out.
  for (const std::string target : {"", "gcc-7", "linux", "../x", "../../x", "linux-cxx17/../../x", ".", ".."}) {
    try {
      lacuret::distro::check_target(target);
      ADD_FAILURE() << target;
    } catch (const qeb::input_error& e) {
      // The list joins toolchain file names without their extension and the mapping's keys, in
      // sorted order.
      EXPECT_EQ(std::string(e.what()), "Unknown target " + target + "; available: gcc-12, linux-cxx17, wasm-cxx17");
    }
  }
}
