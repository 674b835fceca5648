/*
 * Checks how an image description, a single file or a directory, is packed into a base64 zip with
 * a hash, and how the description for a target is chosen. The same content must give the same
 * bytes at any time and in any time zone, so the tests pack repeatedly and compare hashes. The
 * archives are read back by Python's zipfile module, which shares no code with the packer. A stamp
 * callback fills in the version mark, and the tests pass their own in place of the release lookup.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

#include "cloud/environment_zip.hpp"
#include "qeb/file.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "web/base64.hpp"
#include "web/sha1.hpp"

namespace fs = std::filesystem;
namespace ez = kuzo::cli::detail;

namespace {
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  qeb::file::from_string(file.string(), text);
}

// Stands for the release lookup: marks every stamped text.
void stamp(std::string& text) {
  // The search starts from the front again after each replacement. It ends because the new text
  // does not contain the mark, whose length is the 20 passed to replace.
  for (auto at = text.find("{{kuzo_cli_version}}"); at != std::string::npos; at = text.find("{{kuzo_cli_version}}"))
    text.replace(at, 20, "v0.0.31");
}

// The entries as an independent reader sees them: [name, [Y, M, D, h, m, s], content], after a full check.
nlohmann::json entries_of(const kuzo::cli::environment_zip& zip, const fs::path& scratch) {
  // The three helper files are written to scratch, so scratch must not lie inside a directory that
  // is packed again, or they would become entries.
  const fs::path archive = scratch / "e.zip", script = scratch / "read.py", out = scratch / "entries.json";
  qeb::file::from_string(archive.string(), zzqt::util::decode64(zip.base64_zip));
  // testzip reads every entry and compares its checksum, so a damaged archive ends the script with
  // an error before anything is listed.
  qeb::file::from_string(script.string(), "import json, sys, zipfile\n"
                                          "z = zipfile.ZipFile(sys.argv[1])\n"
                                          "assert z.testzip() is None\n"
                                          "json.dump([[i.filename, list(i.date_time), z.read(i).decode()]"
                                          " for i in z.infolist()], open(sys.argv[2], 'w'))\n");
  const std::string command = "python3 '" + script.string() + "' '" + archive.string() + "' '" + out.string() + "'";
  // A null result equals none of the expected lists, so a failed script shows up as a failed
  // comparison in the calling test.
  if (std::system(command.c_str()) != 0) return nullptr;
  return nlohmann::json::parse(qeb::file::to_string(out.string()));
}

// The time given to every entry, whatever the file's own time is; a real time would change the
// hash with each checkout.
const nlohmann::json fixed_time = {2021, 5, 26, 10, 58, 38};
}  // namespace

TEST(EnvironmentZip, SingleFileIsStampedAndPackedTheSameEveryTimeAndZone) {
  kuzo_test::temp_dir dir;
  const fs::path file = dir.path() / "linux.pkr.js";
  write(file, "version: \"{{kuzo_cli_version}}\"");
  const auto first = ez::pack_description(file, stamp);
  // The hash is the SHA-1 of the raw zip bytes, not of their base64 text.
  EXPECT_EQ(first.hash, sha1::to_hex(sha1::hash(zzqt::util::decode64(first.base64_zip))));
  EXPECT_EQ(entries_of(first, dir.path()), nlohmann::json::parse(R"([["linux.pkr.js", [2021,5,26,10,58,38],
                                                                    "version: \"v0.0.31\""]])"));
  {
    kuzo_test::scoped_env zone("TZ", "Pacific/Auckland");
    // Makes the C library take up the changed TZ, so that a conversion through local time would
    // show in the archive.
    tzset();
    // A shift of 30 hours changes the date as well as the hour, so any use of the file's own time
    // would alter the entry.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(30));
    const auto second = ez::pack_description(file, stamp);
    EXPECT_EQ(second.hash, first.hash);
    EXPECT_EQ(second.base64_zip, first.base64_zip);
  }
  // TZ has its former value again here, but the C library keeps the other zone until it is told.
  tzset();
}

TEST(EnvironmentZip, DirectoryEntriesAreRelativeSortedAndOnlyDescriptionsAndTemplatesStamped) {
  kuzo_test::temp_dir dir;
  const fs::path description = dir.path() / "wasm.pkr.js";
  const std::string text = "{{kuzo_cli_version}}";
  // The files are created in an order that differs from the expected one, so a packer that relied
  // on creation order would have to be lucky to pass.
  write(description / "tpl" / "x.js.mustache", text);
  write(description / "scripts" / "setup.sh", text);
  write(description / "main.pkr.js", text);
  write(description / "scripts" / "empty.txt", "");
  // Directories get no entries of their own, so these two leave no trace in the archive.
  fs::create_directories(description / "nothing" / "here");

  // setup.sh keeps its mark, while the .pkr.js and .mustache files get the version. Names are
  // relative to the description and use "/".
  const nlohmann::json expected = {
      {"main.pkr.js", fixed_time, "v0.0.31"},
      {"scripts/empty.txt", fixed_time, ""},  // an empty file carries the fixed time too
      {"scripts/setup.sh", fixed_time, text},
      {"tpl/x.js.mustache", fixed_time, "v0.0.31"},
  };
  const auto zip = ez::pack_description(description, stamp);
  EXPECT_EQ(entries_of(zip, dir.path()), expected);
  EXPECT_EQ(ez::pack_description(description, stamp).hash, zip.hash);
}

TEST(EnvironmentZip, DirectoryWithOnlyEmptyDirectoriesGivesAnEmptyArchive) {
  kuzo_test::temp_dir dir;
  fs::create_directories(dir.path() / "e.pkr.js" / "a" / "b");
  const auto zip = ez::pack_description(dir.path() / "e.pkr.js", stamp);
  // A zip without entries is just its end record: the four signature bytes and 18 zero bytes, 22
  // in all.
  const std::string empty_zip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  EXPECT_EQ(zzqt::util::decode64(zip.base64_zip), empty_zip);
  EXPECT_EQ(zip.hash, sha1::to_hex(sha1::hash(empty_zip)));
}

TEST(EnvironmentZip, TheLongestFittingEnvironmentWins) {
  kuzo_test::temp_dir dir;
  for (const char* name : {"linux.pkr.js", "wasm.pkr.js", ".pkr.js", "linux-cxx.cmake", "l.txt"})
    write(dir.path() / name, "x");
  fs::create_directories(dir.path() / "linux-cxx17.pkr.js");  // a directory counts as a description too
  struct row {
    std::string target, environment;
  };
  // An environment fits if the target begins with its name. For "linux-cxx17" both "linux" and
  // "linux-cxx17" fit and the longer wins; for "linux-cxx1" the longer name no longer fits, so
  // "linux" is left. The file linux-cxx.cmake would fit both but is no description. Without a
  // match the result is "".
  for (const row& r : std::vector<row>{{"linux-cxx17", "linux-cxx17"},
                                       {"linux-cxx1", "linux"},
                                       {"linux", "linux"},
                                       {"wasm-shared-libs", "wasm"},
                                       {"nomatch", ""},
                                       {"", ""}})
    EXPECT_EQ(ez::find_most_specialized_environment(dir.path(), r.target), r.environment) << r.target;
  EXPECT_THROW(ez::find_most_specialized_environment(dir.path() / "missing", "linux"), fs::filesystem_error);
}

TEST(EnvironmentZip, MissingDescriptionNamesTheEnvironmentAndWhereToCreateIt) {
  kuzo_test::temp_dir dir;
  struct row {
    std::string file, message;
  };
  const std::string where = " you can create on in " + dir.path().string();
  // The environment is the file name without ".pkr.js". For ".pkr.js" alone it is empty, which
  // leaves two blanks in a row in the message.
  for (const row& r : std::vector<row>{{".pkr.js", "No image configuration exists for environment " + where},
                                       {"linux.pkr.js", "No image configuration exists for environment linux" + where}}) {
    try {
      ez::pack_description(dir.path() / r.file, stamp);
      ADD_FAILURE() << r.file;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), r.message);
    }
  }
}

TEST(EnvironmentZip, StampFailuresReachTheCaller) {
  kuzo_test::temp_dir dir;
  write(dir.path() / "linux.pkr.js", "x");
  EXPECT_THROW(ez::pack_description(dir.path() / "linux.pkr.js",
                                    [](std::string&) { throw std::runtime_error("no release information"); }),
               std::runtime_error);
}
