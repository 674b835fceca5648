/*
 * Checks the zip writer and the unpacker, largely against other tools: unzip and zipinfo read what
 * the writer makes, and the unpacker gets archives from python's zipfile, zip and cmake. The
 * helpers build an archive on disk or in memory; a test then unpacks it into a folder of its own
 * and looks at the return code, the files and links found there, and what the callbacks collected.
 * Exact error codes and some message texts are part of what is checked. The tools run through the
 * shell, so they have to be on the path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "web/zip_archive.hpp"

namespace {
namespace fs = std::filesystem;

// For a symbolic link, data holds the target and mode is 0120777.
struct entry {
  std::string name;
  std::string data;
  unsigned mode = 0;  // unix mode including the file type bits; 0 for none
};

// Names and contents enter the python script as hex, so quotes, backslashes and line breaks need
// no escaping. The loop variable is unsigned because a negative char would index outside digits;
// byte 0xe9 gives "e9".
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Hostile archives are made the way other tools make them: python's zipfile with unix attributes,
// several per python run.
void make_zips(const std::vector<std::pair<fs::path, std::vector<entry>>>& archives) {
  std::ostringstream script;
  script << "import zipfile\n";
  for (const auto& [path, entries] : archives) {
    script << "z = zipfile.ZipFile('" << path.string() << "', 'w', zipfile.ZIP_DEFLATED)\n";
    for (const auto& e : entries) {
      // create_system 3 marks the entry as made on Unix, where the upper 16 bits of the external
      // attributes hold the mode: 0120777, or 0xA1FF, becomes 0xA1FF0000.
      script << "i = zipfile.ZipInfo(bytes.fromhex('" << hex(e.name) << "').decode())\n"
             << "i.create_system = 3\ni.external_attr = " << e.mode << " << 16\n"
             << "z.writestr(i, bytes.fromhex('" << hex(e.data) << "'))\n";
    }
    script << "z.close()\n";
  }
  // The script is named after the first archive, so the list must not be empty and that archive's
  // folder must exist.
  const fs::path file = archives.front().first.string() + ".py";
  // The stream is a temporary, closed at the end of this statement, so python finds the whole
  // script on disk.
  std::ofstream(file) << script.str();
  // A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_EQ(std::system(("python3 " + file.string()).c_str()), 0);
  // Tests that list the folder around an archive expect no script in it.
  fs::remove(file);
}

void make_zip(const fs::path& path, const std::vector<entry>& entries) { make_zips({{path, entries}}); }

// A file that can't be opened reads as an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns stdout only, so callers add 2>&1 to see errors too. The exit status is dropped, which is
// why callers look at the text.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Gives paths relative to dir, folders included. They are sorted because directory iteration has
// no fixed order; links are listed but not followed.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    names.push_back(fs::relative(it->path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Callback for zip_extract; arg must point to a vector of strings. Returning 0 lets the unpacking
// go on.
int collect(const char* path, void* arg) {
  static_cast<std::vector<std::string>*>(arg)->push_back(path);
  return 0;
}

// With a null stream and mode 'w' the archive grows in memory. zip_stream_copy hands over a buffer
// that the caller frees, so its bytes are copied into the string first. A null time keeps the time
// at which the entry was opened.
std::string in_memory_archive(const std::vector<std::pair<std::string, std::string>>& files, const time_t* when,
                              int level = 6) {
  zip_t* zip = zip_stream_open(nullptr, 0, level, 'w');
  EXPECT_NE(zip, nullptr);
  for (const auto& [name, data] : files) {
    EXPECT_EQ(zip_entry_open(zip, name.c_str()), 0);
    EXPECT_EQ(zip_entry_write_set_time(zip, data.data(), data.size(), when), 0);
    EXPECT_EQ(zip_entry_close(zip), 0);
  }
  void* buf = nullptr;
  size_t size = 0;
  EXPECT_GT(zip_stream_copy(zip, &buf, &size), 0);
  std::string bytes(static_cast<char*>(buf), size);
  std::free(buf);
  zip_stream_close(zip);
  return bytes;
}

// The C library picks up a changed TZ reliably only through tzset, so it is called before the
// archive is built. On return scoped_env puts the variable back, but not the library's zone; the
// test calls tzset again for that. The entries cover repeated text, an empty file and a name with
// a backslash.
std::string archive_in_zone(const char* zone, const time_t* when) {
  kuzo_test::scoped_env tz("TZ", zone);
  ::tzset();
  std::string bytes = in_memory_archive({{"a.txt", "alpha alpha alpha"}, {"empty", ""}, {"dir\\b.js", "b"}}, when);
  return bytes;
}
}  // namespace

TEST(zip_writer, same_input_gives_same_bytes_in_every_time_zone) {
  kuzo_test::temp_dir dir;
  // This is 2021-05-26 10:58:38 UTC. The second zone is 14 hours ahead, where it is already 27
  // May, so local time would change both the date and the time fields.
  const time_t fixed = 1622026718;
  const std::string utc = archive_in_zone("UTC", &fixed);
  const std::string kiritimati = archive_in_zone("Pacific/Kiritimati", &fixed);
  ::tzset();
  EXPECT_EQ(utc, kiritimati);

  const fs::path file = dir.path() / "env.zip";
  std::ofstream(file, std::ios::binary) << utc;
  const std::string test = run("unzip -t " + file.string() + " 2>&1");
  EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
  const std::string info = run("zipinfo -v " + file.string() + " 2>&1");
  auto count = [&info](const std::string& what) {
    size_t n = 0;
    for (size_t at = info.find(what); at != std::string::npos; at = info.find(what, at + 1)) ++n;
    return n;
  };
  // All three entries count, the empty one included. The spaces are those of zipinfo's columns and
  // have to match exactly.
  EXPECT_EQ(count("compression method:                             deflated"), 3u) << info;
  EXPECT_EQ(count("minimum software version required to extract:   2.0"), 3u) << info;
  EXPECT_EQ(count("2021 May 26 10:58:38"), 3u) << info;
  EXPECT_NE(info.find("dir/b.js"), std::string::npos);  // backslash stored as a slash
}

TEST(zip_writer, null_time_keeps_the_open_time_and_stored_entries_round_trip) {
  kuzo_test::temp_dir dir;
  const time_t before = std::time(nullptr);
  // Level 0 stores the data without compressing it.
  const std::string bytes = in_memory_archive({{"s", "stored bytes"}, {"t", ""}}, nullptr, 0);
  std::ofstream(dir.path() / "s.zip", std::ios::binary) << bytes;
  std::vector<std::string> seen;
  ASSERT_EQ(zip_extract((dir.path() / "s.zip").c_str(), (dir.path() / "out").c_str(), collect, &seen), 0);
  EXPECT_EQ(read(dir.path() / "out" / "s"), "stored bytes");
  EXPECT_EQ(fs::file_size(dir.path() / "out" / "t"), 0u);

  // DOS time of the first entry (local header bytes 10..13), in UTC, within the test's duration.
  const unsigned t = uint8_t(bytes[10]) | (uint8_t(bytes[11]) << 8);
  const unsigned d = uint8_t(bytes[12]) | (uint8_t(bytes[13]) << 8);
  std::tm when{};
  // A DOS date holds the years since 1980 in its top 7 bits, then 4 bits of month and 5 of day,
  // while tm_year counts from 1900. For 26 May 2021 d is 21178: 21178 >> 9 is 41, and 41 + 80
  // gives 121.
  when.tm_year = int(d >> 9) + 80;
  when.tm_mon = int((d >> 5) & 15) - 1;
  when.tm_mday = int(d & 31);
  when.tm_hour = int(t >> 11);
  when.tm_min = int((t >> 5) & 63);
  // DOS time counts seconds in steps of two, so 38 is stored as 19 and an odd second loses one.
  when.tm_sec = int(t & 31) * 2;
  const time_t decoded = ::timegm(&when);
  // The two seconds of slack cover that rounding.
  EXPECT_GE(decoded, before - 2);
  EXPECT_LE(decoded, std::time(nullptr) + 2);
}

TEST(zip_writer, limits_and_errors) {
  zip_t* zip = zip_stream_open(nullptr, 0, 0, 'w');
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip_entry_open(nullptr, "x"), -1);
  EXPECT_EQ(zip_entry_open(zip, ""), -2);
  // 65535 is the largest entry count that fits the 16-bit field of the end record. The entries
  // share one name, which the writer accepts.
  for (int i = 0; i < 65535; ++i) {
    ASSERT_EQ(zip_entry_open(zip, "e"), 0);
    ASSERT_EQ(zip_entry_close(zip), 0);
  }
  EXPECT_EQ(zip_entry_open(zip, "one more"), -6);
  EXPECT_EQ(zip_entries_total(zip), 65535);
  zip_stream_close(zip);

  EXPECT_EQ(zip_stream_open(nullptr, 0, 11, 'w'), nullptr);
  EXPECT_EQ(zip_stream_open(nullptr, 0, 6, 'a'), nullptr);
  // The flag travels in the level argument. Opening the archive succeeds; the refusal comes with
  // the first entry.
  zip_t* flagged = zip_stream_open(nullptr, 0, 6 | ZIP_FLAG_COMPRESSED_DATA, 'w');
  EXPECT_EQ(zip_entry_open(flagged, "x"), -5);
  zip_stream_close(flagged);

  zip_t* finished = zip_stream_open(nullptr, 0, 6, 'w');
  void* buf = nullptr;
  // The size pointer may be null, as the return value carries the length too.
  EXPECT_EQ(zip_stream_copy(finished, &buf, nullptr), 22);  // only the end record
  std::free(buf);
  // Copying the stream finishes the archive, so no entry can follow.
  EXPECT_EQ(zip_entry_open(finished, "late"), -4);
  zip_stream_close(finished);
  EXPECT_EQ(zip_stream_copy(nullptr, &buf, nullptr), -1);

  EXPECT_EQ(zip_strerror(0), nullptr);
  // -29 is the last code here that has a text; 0 and -30 have none.
  EXPECT_EQ(zip_strerror(-30), nullptr);
  EXPECT_STREQ(zip_strerror(-23), "make dir error");
  EXPECT_STREQ(zip_strerror(-1), "not initialized");
  EXPECT_STREQ(zip_strerror(-29), "fwrite error");
}

// What an unpacking reported: the entries it skipped and the one it stopped at, each with why.
struct reported {
  std::vector<std::string> skipped;
  std::string refused;
  std::string why;

  // The callbacks reach this object through arg, so it must stay in place until the unpacking is
  // over. Skipped entries are kept by name only, without their reason.
  zip_extract_report report() {
    zip_extract_report r;
    r.skipped = [](const char* entry, const char*, void* arg) {
      static_cast<reported*>(arg)->skipped.push_back(entry);
    };
    r.refused = [](const char* entry, const char* why, void* arg) {
      static_cast<reported*>(arg)->refused = entry;
      static_cast<reported*>(arg)->why = why;
    };
    r.arg = this;
    return r;
  }
};

// Names that would leave the directory refuse the archive, naming the entry; "." and repeated separators are
// harmless and normalised.
TEST(zip_extract, entry_names_never_leave_the_directory) {
  kuzo_test::temp_dir dir;
  const fs::path archive = dir.path() / "names.zip";
  make_zip(archive, {{"a/./b", "b"}, {"a//c", "c"}, {"d\\e", "e"}});
  std::vector<std::string> seen;
  const std::string d = (dir.path() / "d").string();
  // The trailing slash checks that joining doesn't double the separator: the paths below read
  // d/a/b, not d//a/b.
  ASSERT_EQ(zip_extract(archive.c_str(), (d + "/").c_str(), collect, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{d + "/a/b", d + "/a/c", d + "/d/e"}));
  EXPECT_EQ(read(dir.path() / "d" / "a" / "c"), "c");

  // "a/.." would end at the target folder itself and is refused all the same. The name with both a
  // leading backslash and ".." is reported as absolute.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"../../evil", "its name climbs out of the folder with \"..\""},
      {"a/../../evil", "its name climbs out of the folder with \"..\""},
      {"a/..", "its name climbs out of the folder with \"..\""},
      {"\\win\\..\\w", "its name is an absolute path"},
      {"/abs/x", "its name is an absolute path"},
  };
  for (const auto& [name, why] : refused) {
    kuzo_test::temp_dir own;
    // The good entry comes first, to show that what was unpacked before the refusal stays.
    make_zip(own.path() / "x.zip", {{"first", "kept"}, {name, "outside"}});
    reported seen_report;
    EXPECT_EQ(zip_extract_reporting((own.path() / "x.zip").c_str(), (own.path() / "d").c_str(), nullptr, nullptr,
                                    seen_report.report()),
              -2)
        << name;
    // The name is reported as stored in the archive, backslashes included.
    EXPECT_EQ(seen_report.refused, name);
    EXPECT_EQ(seen_report.why, why) << name;
    EXPECT_EQ(listing(own.path()), (std::vector<std::string>{"d", "d/first", "x.zip"})) << name;
  }
}

TEST(zip_extract, links_that_would_point_or_lead_outside_are_skipped) {
  kuzo_test::temp_dir dir;
  // The file type bits of a symbolic link with permissions 0777.
  const unsigned link = 0120777;
  struct row {
    std::vector<entry> entries;
    int expected;
    std::vector<std::string> skipped;
  };
  // A link's target is followed from the link's own folder. For a/l, "../b/../.." goes to d, d/b,
  // d and then above d, so the link is skipped, and skipping still returns 0. "../lib" from inc
  // ends at d/lib and is kept. "lib/../lib" would stay inside as well, yet it is skipped: here
  // ".." comes after a name.
  const std::vector<row> rows = {
      {{{"l", "..", link}, {"f", "kept", 0100644}}, 0, {"l"}},
      {{{"l", "/etc", link}}, 0, {"l"}},
      {{{"a/l", "../b/../..", link}}, 0, {"a/l"}},
      {{{"a/l", "b/../../..", link}}, 0, {"a/l"}},
      {{{"lib/libx.so.1", "elf", 0100755}, {"lib/libx.so", "libx.so.1", link}, {"up", "lib/../lib", link}}, 0, {"up"}},
      {{{"lib/libx.so.1", "elf", 0100755}, {"lib/libx.so", "libx.so.1", link}, {"inc/l", "../lib", link}}, 0, {}},
      // Writing through a link stays an error of its own.
      {{{"sub/", "", 040755}, {"l", "sub", link}, {"l/x", "through the link", 0100644}}, -24, {}},
  };
  std::vector<std::pair<fs::path, std::vector<entry>>> archives;
  // Each row gets its own folder, made before python writes into it, so a stray file beside d can
  // be traced to its row.
  for (size_t i = 0; i < rows.size(); ++i) {
    fs::create_directories(dir.path() / std::to_string(i));
    archives.push_back({dir.path() / std::to_string(i) / "x.zip", rows[i].entries});
  }
  make_zips(archives);
  for (size_t i = 0; i < rows.size(); ++i) {
    const fs::path case_dir = dir.path() / std::to_string(i);
    reported seen;
    EXPECT_EQ(zip_extract_reporting((case_dir / "x.zip").c_str(), (case_dir / "d").c_str(), nullptr, nullptr,
                                    seen.report()),
              rows[i].expected)
        << i;
    EXPECT_EQ(seen.skipped, rows[i].skipped) << i;
    // The report alone would not show that the link is really absent from disk.
    for (const auto& name : rows[i].skipped) EXPECT_FALSE(fs::is_symlink(case_dir / "d" / name)) << i;
    for (const auto& name : listing(case_dir))  // nothing lands beside d
      EXPECT_TRUE(name == "x.zip" || name == "d" || name.rfind("d/", 0) == 0) << i << ": " << name;
  }
  EXPECT_EQ(read(dir.path() / "0" / "d" / "f"), "kept");
  EXPECT_EQ(fs::read_symlink(dir.path() / "4" / "d" / "lib" / "libx.so"), "libx.so.1");
  // Reads through two links: inc/l leads to lib, and libx.so there leads to libx.so.1.
  EXPECT_EQ(read(dir.path() / "5" / "d" / "inc" / "l" / "libx.so"), "elf");
  reported through;
  // Unpacks row 6 once more into a new folder, because the expected reason contains the full path
  // of the link.
  zip_extract_reporting((dir.path() / "6" / "x.zip").c_str(), (dir.path() / "6" / "again").c_str(), nullptr, nullptr,
                        through.report());
  EXPECT_EQ(through.refused, "l/x");
  EXPECT_EQ(through.why, "its path goes through the link " + (dir.path() / "6" / "again" / "l").string());

  // A second entry of a name already unpacked would replace the first in silence: it is left out, named.
  make_zip(dir.path() / "dup.zip", {{"f", "first", 0100644}, {"./f", "second", 0100644}, {"l", "f", link},
                                    {"l", "g", link}, {"sub/", "", 040755}, {"sub/", "", 040755}});
  reported twice;
  EXPECT_EQ(zip_extract_reporting((dir.path() / "dup.zip").c_str(), (dir.path() / "dup").c_str(), nullptr, nullptr,
                                  twice.report()),
            0);
  // "./f" normalises to f and so counts as a duplicate, but is reported under its stored name. The
  // repeated folder sub/ is not reported.
  EXPECT_EQ(twice.skipped, (std::vector<std::string>{"./f", "l"}));
  EXPECT_EQ(read(dir.path() / "dup" / "f"), "first");
  EXPECT_EQ(fs::read_symlink(dir.path() / "dup" / "l"), "f");
}

TEST(zip_extract, modes_are_made_safe_and_callback_can_stop) {
  kuzo_test::temp_dir dir;
  const fs::path archive = dir.path() / "modes.zip";
  // The tool has the setuid bit and is writable by everyone, and the folder ro is read-only
  // although a file has to go into it.
  make_zip(archive, {{"bin/tool", "#!/bin/sh\n", 0104777}, {"ro/", "", 040555}, {"ro/f", "f", 0100444},
                     {"plain", "p", 0}});
  const fs::path d = dir.path() / "d";
  ASSERT_EQ(zip_extract(archive.c_str(), d.c_str(), nullptr, nullptr), 0);
  // The mask 07777 keeps the setuid, setgid and sticky bits, so a setuid bit that survived would
  // show up.
  auto mode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  // 04777 loses setuid and write access for others.
  EXPECT_EQ(mode(d / "bin" / "tool"), 0775u);
  // The folder gains write access for its owner; the file inside stays at 0444.
  EXPECT_EQ(mode(d / "ro"), 0755u);
  EXPECT_EQ(mode(d / "ro" / "f"), 0444u);
  EXPECT_EQ(read(d / "plain"), "p");
  fs::remove_all(d);  // a read-only directory would make this fail

  int calls = 0;
  auto stop_after_first = [](const char*, void* arg) {
    ++*static_cast<int*>(arg);
    return -1;
  };
  // A stop asked for by the callback is not an error, so the result is 0. The callback runs once
  // its entry is on disk: bin/tool exists after the single call, and the implied folder bin got no
  // call of its own.
  EXPECT_EQ(zip_extract(archive.c_str(), d.c_str(), stop_after_first, &calls), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(listing(d), (std::vector<std::string>{"bin", "bin/tool"}));
}

TEST(zip_extract, failures_and_empty_archives) {
  kuzo_test::temp_dir dir;
  make_zips({{dir.path() / "clash.zip", {{"a", "file"}, {"a/b", "under a file"}}},
             {dir.path() / "empty.zip", {}},
             {dir.path() / "bad.zip", {{"f", std::string(1000, 'z')}}}});
  // "a" is already a file, so the folder needed for a/b can't be made.
  EXPECT_EQ(zip_extract((dir.path() / "clash.zip").c_str(), (dir.path() / "d").c_str(), nullptr, nullptr), -23);
  EXPECT_EQ(zip_extract((dir.path() / "empty.zip").c_str(), (dir.path() / "e").c_str(), nullptr, nullptr), 0);
  // The target folder is not created when there is nothing to unpack.
  EXPECT_FALSE(fs::exists(dir.path() / "e"));
  EXPECT_EQ(zip_extract(nullptr, "x", nullptr, nullptr), -22);
  EXPECT_EQ(zip_extract((dir.path() / "clash.zip").c_str(), "", nullptr, nullptr), -22);
  // A missing file and one that isn't a zip give the same code.
  EXPECT_EQ(zip_extract((dir.path() / "missing.zip").c_str(), "x", nullptr, nullptr), -1);
  std::ofstream(dir.path() / "junk.zip") << "not a zip at all, not at all";
  EXPECT_EQ(zip_extract((dir.path() / "junk.zip").c_str(), "x", nullptr, nullptr), -1);

  // Long names are used whole; a path beyond the limit is refused rather than cut.
  const std::string long_name = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c');
  // Each round adds 201 characters, so the loop ends at 164 rounds with 32964. No single part
  // exceeds 200, so the length of the whole path is what gets refused.
  std::string too_long;
  while (too_long.size() <= 32767) too_long += std::string(200, 'n') + "/";
  make_zips({{dir.path() / "long.zip", {{long_name, "whole"}}}, {dir.path() / "huge.zip", {{too_long + "x", "x"}}}});
  EXPECT_EQ(zip_extract((dir.path() / "long.zip").c_str(), (dir.path() / "l").c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(read(dir.path() / "l" / long_name), "whole");
  EXPECT_EQ(zip_extract((dir.path() / "huge.zip").c_str(), (dir.path() / "h").c_str(), nullptr, nullptr), -2);
  // The refusal comes before the target folder is made.
  EXPECT_FALSE(fs::exists(dir.path() / "h"));

  // A corrupted body is an error, not a silently wrong file.
  std::string bytes = read(dir.path() / "bad.zip");
  // A local header takes 30 bytes and the name "f" one more, so the body starts at byte 31 and
  // this is its tenth byte.
  bytes[40] = static_cast<char>(bytes[40] ^ 0x55);
  std::ofstream(dir.path() / "bad.zip", std::ios::binary) << bytes;
  EXPECT_EQ(zip_extract((dir.path() / "bad.zip").c_str(), (dir.path() / "b").c_str(), nullptr, nullptr), -19);
}

TEST(zip_extract, reads_archives_made_by_cmake) {
  kuzo_test::temp_dir dir;
  const fs::path top = dir.path() / "stage" / "top";
  fs::create_directories(top / "share" / "deep");
  std::ofstream(top / "share" / "deep" / "m.cmake") << std::string(5000, 'm');
  std::ofstream(top / "empty");
  // The target is relative to top, where the link itself lies, and must come back unchanged.
  fs::create_symlink("share/deep/m.cmake", top / "link");
  // Running inside stage makes the entry names start with top/.
  ASSERT_EQ(std::system(("cd " + (dir.path() / "stage").string() + " && cmake -E tar cf ../t.zip --format=zip top")
                            .c_str()),
            0);
  ASSERT_EQ(zip_extract((dir.path() / "t.zip").c_str(), (dir.path() / "d").c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(read(dir.path() / "d" / "top" / "share" / "deep" / "m.cmake"), std::string(5000, 'm'));
  EXPECT_EQ(fs::read_symlink(dir.path() / "d" / "top" / "link"), "share/deep/m.cmake");
  EXPECT_TRUE(fs::exists(dir.path() / "d" / "top" / "empty"));
}

namespace {
// Folders are left out, so the result can be compared with the number of files packed.
size_t regular_files_below(const fs::path& dir) {
  size_t count = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) count += e.is_regular_file();
  return count;
}
}  // namespace

// Dependency repositories can hold more files than a 16-bit count: Debian's zip writes the ZIP64 records then.
TEST(zip_extract, archives_of_65535_and_more_entries_unpack_whole) {
  // 65535 is the last count that fits 16 bits, and also the value that sends a reader to the ZIP64
  // records; 70000 needs those records.
  for (const size_t count : {size_t(65535), size_t(70000)}) {
    SCOPED_TRACE(count);
    kuzo_test::temp_dir dir;
    fs::create_directories(dir.path() / "stage" / "top");
    for (size_t i = 0; i < count; ++i) std::ofstream(dir.path() / "stage" / "top" / std::to_string(i)) << i;
    const fs::path archive = dir.path() / "many.zip";
    // -D leaves out entries for folders, so the archive holds exactly count entries.
    ASSERT_EQ(std::system(("cd " + (dir.path() / "stage").string() + " && zip -q -D -r " + archive.string() + " top")
                              .c_str()),
              0);
    if (count > 65535) {
      // These four bytes are the signature of the ZIP64 end record. Without it the larger case
      // would not test what it is meant to.
      ASSERT_NE(read(archive).find("PK\x06\x06"), std::string::npos) << "no ZIP64 end record";
    }
    fs::remove_all(dir.path() / "stage");
    ASSERT_EQ(zip_extract(archive.c_str(), (dir.path() / "d").c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(regular_files_below(dir.path() / "d"), count);
    // Each file contains its own number, so the last one shows that names and contents still
    // belong together at the far end.
    EXPECT_EQ(read(dir.path() / "d" / "top" / std::to_string(count - 1)), std::to_string(count - 1));
  }
}

TEST(zip_extract, an_archive_of_65535_entries_from_our_own_writer_unpacks) {
  // Level 0 stores the entries, whose content is their own name.
  zip_t* zip = zip_stream_open(nullptr, 0, 0, 'w');
  for (int i = 0; i < 65535; ++i) {
    const std::string name = "e/" + std::to_string(i);
    ASSERT_EQ(zip_entry_open(zip, name.c_str()), 0);
    ASSERT_EQ(zip_entry_write(zip, name.data(), name.size()), 0);
    ASSERT_EQ(zip_entry_close(zip), 0);
  }
  void* buf = nullptr;
  size_t size = 0;
  ASSERT_GT(zip_stream_copy(zip, &buf, &size), 0);
  zip_stream_close(zip);
  kuzo_test::temp_dir dir;
  // The copied buffer doesn't depend on the closed zip, but has to live until the unpacking ends.
  // The result is kept in a variable so that the buffer is freed before an assertion can leave the
  // test.
  const int result = zip_stream_extract(static_cast<const char*>(buf), size, dir.path().c_str(), nullptr, nullptr);
  std::free(buf);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(regular_files_below(dir.path()), 65535u);
  EXPECT_EQ(read(dir.path() / "e" / "65534"), "e/65534");
}

TEST(zip_extract, an_entry_stops_at_its_declared_size) {
  kuzo_test::temp_dir dir;
  // The script overwrites the uncompressed size, which lies at offset 22 of the local header and
  // at offset 24 of the central directory header.
  const fs::path archive = dir.path() / "bomb.zip";
  // 100 MB of zeros deflate to about 100 KB; both headers then claim 10 bytes.
  std::ofstream(dir.path() / "bomb.py") << "import struct, zipfile\n"
                                           "z = zipfile.ZipFile('" << archive.string() << "', 'w', zipfile.ZIP_DEFLATED)\n"
                                           "z.writestr('big', bytes(100_000_000))\n"
                                           "z.close()\n"
                                           "data = bytearray(open('" << archive.string() << "', 'rb').read())\n"
                                           "struct.pack_into('<I', data, 22, 10)\n"
                                           "struct.pack_into('<I', data, data.rfind(b'PK\\x01\\x02') + 24, 10)\n"
                                           "open('" << archive.string() << "', 'wb').write(data)\n";
  ASSERT_EQ(std::system(("python3 " + (dir.path() / "bomb.py").string()).c_str()), 0);
  // Confirms that the data really was compressed, so a small archive stands for a very large file.
  ASSERT_LT(fs::file_size(archive), 1000000u);
  reported seen;
  EXPECT_EQ(zip_extract_reporting(archive.c_str(), (dir.path() / "d").c_str(), nullptr, nullptr, seen.report()), -19);
  // The partial file may stay on disk, but must not have grown past the declared size.
  EXPECT_LE(fs::file_size(dir.path() / "d" / "big"), 10u);
  EXPECT_EQ(seen.refused, "big");
  EXPECT_EQ(seen.why, "its data holds more than the 10 bytes it declares");
}
