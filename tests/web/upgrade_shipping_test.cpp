/*
 * Runs dorvel::ship against a local HTTP server that hands out small zip archives built in memory,
 * then checks the files on disk, the text on stdout and the server's request log. A test calls
 * serve() first, because url() goes through the server pointer that serve() fills; then it starts
 * capturing stdout and ships. The hash a test passes in decides whether a download is accepted or
 * retried. Everything lives below one temporary directory per test: www is served, cli receives
 * the archive and the program.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "qeb/file.hpp"
#include "tests/support/captured_stdout.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/web/zip_bytes.hpp"
#include "web/sha1.hpp"
#include "web/upgrade_shipping.hpp"

namespace {
namespace fs = std::filesystem;

// Counts overlapping matches, as the search resumes one character after each hit: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Counts the non-empty lines of the server's log, one per request. A log that can't be opened
// gives 0. Callers stop the server before they count.
size_t requests(const fs::path& log) {
  std::ifstream in(log);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) n += !line.empty();
  return n;
}

using kuzo_test::captured_stdout;

// The order of the fields matters: server, downloads and destination depend on dir and so come
// after it. Destruction runs backwards, so the server goes before the folder it serves from.
class shipping : public ::testing::Test {
 protected:
  void serve(const std::string& bytes, std::vector<std::string> extra = {}) {
    fs::create_directories(dir.path() / "www");
    qeb::file::from_string((dir.path() / "www" / "kuzo-linux.zip").string(), bytes);
    // The root goes in front, so options such as "--route" follow it.
    extra.insert(extra.begin(), {"--root", (dir.path() / "www").string()});
    server = std::make_unique<kuzo_test::standin>(kuzo_test::standin_path("httpsrv.py"), dir.path() / "s.log", extra);
  }
  std::string url() const { return server->url() + "/kuzo-linux.zip"; }
  void ship(const std::string& hash) {
    // "bin" is the folder of the archive that becomes the destination: bin/kuzo ends up as
    // v0.0.32/kuzo.
    dorvel::ship("v0.0.32", url(), hash, destination, "bin", std::string("Downloading v0.0.32"), downloads, true,
                 std::nullopt);
  }
  // Ships and returns the error's text, or "(shipped)".
  std::string ship_error(const std::string& hash) {
    try {
      // An exception of another type is not caught here and fails the test.
      ship(hash);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "(shipped)";
  }

  // A proxy set in the environment could otherwise take the requests meant for the local server.
  kuzo_test::scoped_env no_proxy{"http_proxy", std::nullopt};
  kuzo_test::temp_dir dir;
  std::unique_ptr<kuzo_test::standin> server;
  const fs::path downloads = dir.path() / "cli" / "downloads";
  const fs::path destination = dir.path() / "cli" / "v0.0.32";
  const std::string archive = kuzo_test::zip_bytes({{"bin/kuzo", "new program"}, {"share/readme", "r"}});
  const std::string archive_sha1 = sha1::to_hex(sha1::hash(archive));
};
}  // namespace

TEST_F(shipping, moves_the_root_folder_into_place_over_an_old_destination_and_keeps_the_archive) {
  serve(archive);
  qeb::file::from_string((destination / "stale").string(), "old");
  captured_stdout out;
  ship(archive_sha1);

  EXPECT_EQ(qeb::file::to_string((destination / "kuzo").string()), "new program");
  // The old folder is replaced as a whole; merging into it would leave this file behind.
  EXPECT_FALSE(fs::exists(destination / "stale"));
  // The archive stays in downloads, but no unpacked folder may remain next to it.
  EXPECT_FALSE(fs::exists(downloads / "v0.0.32"));
  EXPECT_EQ(qeb::file::to_string((downloads / "v0.0.32.zip").string()), archive);
  EXPECT_NE(out.shown().find("Downloading v0.0.32.\n"), std::string::npos);
  EXPECT_NE(out.shown().find("Downloading v0.0.32 done."), std::string::npos);
}

TEST_F(shipping, a_cached_archive_that_matches_is_not_downloaded_again) {
  serve(archive);
  qeb::file::from_string((downloads / "v0.0.32.zip").string(), archive);
  captured_stdout out;
  ship(archive_sha1);
  server->stop();

  EXPECT_EQ(requests(server->log()), 0u);
  EXPECT_EQ(occurrences(out.shown(), "Checking if \"" + (downloads / "v0.0.32.zip").string() + "\" is up-to-date."), 1u);
  // Looks for "http" because the progress text "Downloading v0.0.32" is not a sign of a transfer.
  EXPECT_EQ(occurrences(out.shown(), "Downloading http"), 0u);
  EXPECT_TRUE(fs::exists(destination / "kuzo"));
}

TEST_F(shipping, a_hash_mismatch_retries_five_times_stores_nothing_and_leaves_the_destination) {
  serve(archive);
  qeb::file::from_string((destination / "kuzo").string(), "installed");
  // As long as a SHA-1 in hex but not the archive's, so the comparison fails after a complete
  // download.
  const std::string wrong(40, '0');
  captured_stdout out;
  EXPECT_EQ(ship_error(wrong), "Impossible to ship v0.0.32");
  server->stop();

  // The first attempt plus five retries.
  EXPECT_EQ(requests(server->log()), 6u);
  const std::string retry = "[" + url() + "]: Download error ( i.e. exepected hash : " + wrong + ", received : " +
                            archive_sha1 + " ), retrying ";
  for (int count = 5; count >= 1; --count) EXPECT_EQ(occurrences(out.shown(), retry + std::to_string(count) + " times.\n"), 1u);
  EXPECT_EQ(occurrences(out.shown(), retry + "0 times."), 1u);  // in the diagnostic of the failure
  EXPECT_NE(out.shown().find("\u25CF [err] Downloading v0.0.32."), std::string::npos);
  EXPECT_FALSE(fs::exists(downloads / "v0.0.32.zip"));
  EXPECT_EQ(qeb::file::to_string((destination / "kuzo").string()), "installed");
}

TEST_F(shipping, archives_that_cannot_become_the_destination_fail_and_leave_it_alone) {
  // A zip keeps its central directory at the end, so the first half has lost it.
  const std::string truncated = archive.substr(0, archive.size() / 2);
  // bin/kuzo unpacks, then the second entry's data is corrupt: a partial unpack that holds the program.
  std::string half_broken = kuzo_test::zip_bytes({{"bin/kuzo", "new program"}, {"bin/zz", std::string(4000, 'z')}});
  // The first match is the name in the entry's local header; adding its 6 characters leads just
  // past it.
  const size_t data = half_broken.find("bin/zz") + 6;
  for (size_t i = data; i < data + 8; ++i) half_broken[i] = static_cast<char>(~half_broken[i]);
  const std::vector<std::pair<std::string, std::string>> cases{
      {"no bin folder", kuzo_test::zip_bytes({{"other/kuzo", "x"}})},
      {"not a zip", "definitely not an archive"},
      {"truncated", truncated},
      {"corrupt second entry", half_broken},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // Clears the archive and destination of the previous case, so that each one starts from the
    // same state.
    fs::remove_all(dir.path() / "cli");
    qeb::file::from_string((destination / "kuzo").string(), "installed");
    serve(bytes);
    captured_stdout out;
    // The hash is taken from the broken bytes themselves, so the download is accepted and the
    // failure comes from unpacking.
    EXPECT_EQ(ship_error(sha1::to_hex(sha1::hash(bytes))), "Impossible to ship v0.0.32");
    EXPECT_EQ(qeb::file::to_string((destination / "kuzo").string()), "installed");
    EXPECT_FALSE(fs::exists(downloads / "v0.0.32"));
    // serve() builds the new server before the assignment drops the old one; without this reset
    // the two would overlap.
    server.reset();
  }
}

TEST_F(shipping, a_server_that_keeps_failing_ends_with_the_transport_text_and_status) {
  serve(archive, {"--route", "/kuzo-linux.zip=500"});
  captured_stdout out;
  EXPECT_EQ(ship_error(archive_sha1), "Impossible to ship v0.0.32");
  EXPECT_EQ(occurrences(out.shown(), "Downloading " + url() + " as "), 6u);
  // The attempt counts as failed even though its transport text reads "error:0 OK".
  EXPECT_NE(out.shown().find("error:0 OK ), retrying 1 times."), std::string::npos);
}
