#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <streambuf>
#include <sstream>
#include <utility>

#include "console/log.hpp"
#include "distro/ship.hpp"
#include "qeb/input_error.hpp"
#include "qeb/file.hpp"
#include "qeb/machine_error.hpp"
#include "tests/convention/isolated_home.hpp"
#include "tests/support/captured_stdout.hpp"
#include "tests/support/console_text.hpp"
#include "tests/support/lock_holder.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/standin.hpp"
#include "tests/support/temp_dir.hpp"
#include "web/sha1.hpp"
#include "web/zip_archive.hpp"

namespace {
namespace fs = std::filesystem;
using lacuret::distro::ship;

// A zip file of plain entries, written with kuzo's own zip writer.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_t* zip = zip_stream_open(nullptr, 0, 6, 'w');
  for (const auto& [name, data] : entries) {
    zip_entry_open(zip, name.c_str());
    zip_entry_write(zip, data.data(), data.size());
    zip_entry_close(zip);
  }
  void* buf = nullptr;
  const auto size = zip_stream_copy(zip, &buf, nullptr);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(buf), size);
  std::free(buf);
  zip_stream_close(zip);
}

std::string read(const fs::path& path) { return qeb::file::to_string(path.string()); }
std::string sha_of(const fs::path& path) { return sha1::to_hex(sha1::hash(read(path))); }

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

size_t requests(const fs::path& log) {
  std::ifstream in(log);
  size_t n = 0;
  for (std::string line; std::getline(in, line);) n += !line.empty();
  return n;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class shipping : public ::testing::Test {
 protected:
  void SetUp() override {
    write_zip(www / "t.zip", {{"top/", ""}, {"top/bin/tool", "tool bytes"}, {"top/README", "hello"}});
    hash = sha_of(www / "t.zip");
  }
  // Ships t.zip (or url) as version "tool/<hash>" into target, capturing standard output without the spinner's frames.
  std::string ship_capturing(const std::string& url, const std::string& expected_hash,
                             const std::optional<std::string>& title = std::nullopt) {
    testing::internal::CaptureStdout();
    try {
      ship("tool/" + expected_hash, url, expected_hash, target, fs::path("top"), title, downloads, true, std::nullopt);
    } catch (...) {
      output = kuzo_test::without_spinner_frames(testing::internal::GetCapturedStdout());
      throw;
    }
    output = kuzo_test::without_spinner_frames(testing::internal::GetCapturedStdout());
    return output;
  }

  kuzo_test::scoped_env no_proxy{"http_proxy", std::nullopt};
  kuzo_test::temp_dir dir;
  fs::path www = dir.path() / "www";
  fs::path downloads = dir.path() / "home" / "downloads";
  fs::path target = dir.path() / "home" / "tool" / "abc1234";
  fs::path server = kuzo_test::standin_path("httpsrv.py");
  std::string hash;
  std::string output;
};
}  // namespace

TEST_F(shipping, retries_then_installs_once_and_a_second_run_is_silent) {
  kuzo_test::standin s(server, dir.path() / "s.log",
                       {"--root", www.string(), "--route", "/t.zip=500,500,500,500,500,200"});
  const std::string url = s.url() + "/t.zip";
  ship_capturing(url, hash, "shipping tool");
  EXPECT_EQ(requests(s.log()), 6u);
  // Attempts that failed are shown at -v only.
  EXPECT_EQ(output.find("Download error"), std::string::npos) << output;
  EXPECT_NE(output.find("shipping tool.\n"), std::string::npos) << output;
  EXPECT_NE(output.find("shipping tool done.\n"), std::string::npos) << output;

  EXPECT_EQ(read(target / "bin" / "tool"), "tool bytes");
  EXPECT_EQ(read(target / "README"), "hello");
  EXPECT_EQ(read(target / ".kuzo.done"), hash);  // no line end
  EXPECT_EQ(names_in(downloads / "tool"), std::vector<std::string>{hash + ".zip"});  // scratch gone, archive kept

  EXPECT_EQ(ship_capturing(url, hash, "shipping tool"), "");
  s.stop();
  EXPECT_EQ(requests(s.log()), 6u);
}

TEST_F(shipping, stale_state_is_redone) {
  kuzo_test::standin s(server, dir.path() / "s.log", {"--root", www.string()});
  const std::string url = s.url() + "/t.zip";
  // A marker with a line end, a leftover scratch directory and a cached archive with the wrong bytes.
  fs::create_directories(target);
  std::ofstream(target / ".kuzo.done") << hash << "\n";
  std::ofstream(target / "old") << "old";
  const fs::path scratch = target.string() + ".kuzo-unpacking";
  fs::create_directories(scratch / "top");
  std::ofstream(scratch / "top" / "stray") << "x";
  std::ofstream(downloads / "tool" / (hash + ".zip")) << "truncated";

  ship_capturing(url, hash);
  EXPECT_EQ(requests(s.log()), 1u);
  EXPECT_EQ(read(target / ".kuzo.done"), hash);
  EXPECT_EQ(names_in(target), (std::vector<std::string>{".kuzo.done", "README", "bin"}));
  EXPECT_EQ(names_in(downloads / "tool"), std::vector<std::string>{hash + ".zip"});
  EXPECT_EQ(sha_of(downloads / "tool" / (hash + ".zip")), hash);
  EXPECT_FALSE(fs::exists(scratch));

  // A removed install is shipped again from the cached archive, without the network.
  fs::remove_all(target);
  ship_capturing(url, hash);
  s.stop();
  EXPECT_EQ(requests(s.log()), 1u);
  EXPECT_EQ(read(target / "README"), "hello");
}

TEST_F(shipping, failures_leave_nothing_marked_done) {
  kuzo_test::standin s(server, dir.path() / "s.log", {"--root", www.string()});
  // The second entry needs a directory where the first one put a file.
  write_zip(www / "clash.zip", {{"top/a", "file"}, {"top/a/b", "under a file"}});
  const std::string clash_hash = sha_of(www / "clash.zip");
  try {
    ship_capturing(s.url() + "/clash.zip", clash_hash, "shipping clash");
    FAIL() << "no exception";
  } catch (const qeb::input_error& e) {
    // What was refused and why, in the one line that ends the command.
    EXPECT_EQ(std::string(e.what()), "The archive \"" + (downloads / "tool" / (clash_hash + ".zip")).string() +
                                         "\" downloaded from " + s.url() + "/clash.zip cannot be unpacked (top/a/b: " +
                                         target.string() + ".kuzo-unpacking/top/a" +
                                         " is in the way of a directory): it was removed.");
  }
  EXPECT_NE(output.find(" [err] shipping clash."), std::string::npos) << output;
  EXPECT_EQ(occurrences(output, "[err]"), 1u) << output;  // the step; the error that follows says why
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(names_in(downloads / "tool").empty());  // the archive that does not unpack is not kept

  // A body that never matches: nothing stored, no temporary left. Its attempts are shown at -v.
  const std::string wrong(40, '0');
  {
    kuzo_test::scoped_verbosity verbose(2);
    EXPECT_THROW(ship_capturing(s.url() + "/t.zip", wrong), qeb::machine_error);
  }
  EXPECT_TRUE(names_in(downloads / "tool").empty());
  EXPECT_NE(output.find("retrying 1 times."), std::string::npos);

  // An archive without the expected top folder keeps the old install.
  write_zip(www / "other.zip", {{"elsewhere/x", "x"}});
  fs::create_directories(target);
  std::ofstream(target / "kept") << "kept";
  EXPECT_THROW(ship_capturing(s.url() + "/other.zip", sha_of(www / "other.zip")), std::runtime_error);
  EXPECT_EQ(names_in(target), std::vector<std::string>{"kept"});
  EXPECT_FALSE(fs::exists(target.string() + ".kuzo-unpacking"));

  // No server at all: six attempts, then the one line that names what was not shipped and why. Without a title
  // there is no step to say failed: nothing else is printed.
  try {
    ship_capturing("http://127.0.0.1:9/t.zip", hash);
    FAIL() << "shipped";
  } catch (const qeb::machine_error& e) {
    EXPECT_EQ(std::string(e.what()), "Impossible to ship tool/" + hash +
                                         ": [http://127.0.0.1:9/t.zip]: Download error ( i.e. error:2 "
                                         "CONNECTION_FAILURE ). status code: 0");
  }
  EXPECT_EQ(output.find("[err]"), std::string::npos) << output;
}

// What a proxy or a cut download leaves in place of an archive must not block every later run.
TEST_F(shipping, an_archive_that_does_not_unpack_is_fetched_once_more) {
  struct row {
    std::string steps;   // answers of the server to the archive's address
    std::string cached;  // bytes already in the download cache, if any
    size_t requests;
    bool shipped;
  };
  const std::vector<row> rows = {
      {"html,200", "", 2, true},
      {"200", "<html>cut sho", 1, true},
      {"html", "", 2, false},
      {"html", "PK\x05\x06 truncated", 1, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.steps + " / " + r.cached);
    fs::remove_all(dir.path() / "home");
    kuzo_test::standin s(server, dir.path() / "s.log", {"--root", www.string(), "--route", "/t.zip=" + r.steps});
    const std::string url = s.url() + "/t.zip";
    const fs::path archive = downloads / "tool" / (hash + ".zip");
    if (!r.cached.empty()) {
      fs::create_directories(archive.parent_path());
      std::ofstream(archive, std::ios::binary) << r.cached;
    }
    // As dependency archives are shipped: no hash to check the download against.
    testing::internal::CaptureStdout();
    bool shipped = true;
    std::string error;
    try {
      ship("tool/" + hash, url, hash, target, fs::path("top"), "dependency", downloads, false, std::nullopt);
    } catch (const qeb::input_error& e) {
      shipped = false;
      error = e.what();
    }
    output = testing::internal::GetCapturedStdout();
    s.stop();
    EXPECT_EQ(shipped, r.shipped) << output;
    EXPECT_EQ(requests(s.log()), r.requests);
    fs::remove(s.log());
    if (r.shipped) {
      EXPECT_EQ(read(target / "README"), "hello");
      EXPECT_EQ(read(target / ".kuzo.done"), hash);
      EXPECT_EQ(sha_of(archive), hash);
      continue;
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_EQ(error, "The archive \"" + archive.string() + "\" downloaded from " + url +
                         " cannot be unpacked (no end of central directory record: it is not a zip archive, or it "
                         "is cut short): it was removed.");
  }
}

TEST_F(shipping, links_out_of_the_archive_are_left_out_and_named) {
  const fs::path stage = dir.path() / "stage";
  fs::create_directories(stage / "top" / "src");
  std::ofstream(stage / "top" / "src" / "a.cpp") << "int a;";
  std::ofstream(stage / "top" / "README") << "hello";
  fs::create_symlink("/etc/passwd", stage / "top" / "passwd");
  fs::create_symlink("../../x", stage / "top" / "src" / "up");
  fs::create_symlink("a.cpp", stage / "top" / "src" / "same.cpp");
  ASSERT_EQ(std::system(("cd " + stage.string() + " && zip -q -y -r " + (www / "links.zip").string() + " top").c_str()),
            0);
  const std::string links_hash = sha_of(www / "links.zip");
  kuzo_test::captured_stdout out;
  ship("links", "file://" + (www / "links.zip").string(), links_hash, target, fs::path("top"), std::nullopt, downloads,
       true, std::nullopt);
  EXPECT_NE(out.text().find("Skipped top/passwd: a link to /etc/passwd would point outside the folder.\n"),
            std::string::npos)
      << out.text();
  EXPECT_NE(out.text().find("Skipped top/src/up: a link to ../../x would point outside the folder.\n"),
            std::string::npos)
      << out.text();
  EXPECT_EQ(read(target / "src" / "a.cpp"), "int a;");
  EXPECT_EQ(read(target / "README"), "hello");
  EXPECT_EQ(fs::read_symlink(target / "src" / "same.cpp"), "a.cpp");
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "passwd")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "src" / "up")));
  EXPECT_EQ(read(target / ".kuzo.done"), links_hash);
}

TEST_F(shipping, extension_comes_from_the_address_path) {
  kuzo_test::standin s(server, dir.path() / "s.log", {"--root", www.string()});
  ship_capturing(s.url() + "/t.zip?x=1#frag", hash);
  EXPECT_EQ(read(target / "README"), "hello");

  // Anything but exactly ".zip" is stored as the target file itself, marker beside it.
  std::ofstream(www / "T.ZIP", std::ios::binary) << read(www / "t.zip");
  const fs::path file_target = dir.path() / "home" / "file.bin";
  ship("file", s.url() + "/T.ZIP", hash, file_target, std::nullopt, std::nullopt, downloads, true, std::nullopt);
  EXPECT_EQ(sha_of(file_target), hash);
  EXPECT_EQ(read(dir.path() / "home" / "file.bin.kuzo.done"), hash);

  // A marker left without its file is not done: the file comes back.
  fs::remove(file_target);
  ship("file", s.url() + "/T.ZIP", hash, file_target, std::nullopt, std::nullopt, downloads, true, std::nullopt);
  EXPECT_EQ(sha_of(file_target), hash);

  EXPECT_TRUE(lacuret::distro::is_zip_url("file:///a/b.zip"));
  EXPECT_FALSE(lacuret::distro::is_zip_url("https://h/x.zip/y"));
  EXPECT_FALSE(lacuret::distro::is_zip_url("https://h/x.tar.gz?y=.zip"));
}

TEST_F(shipping, local_files_ship_through_the_same_path) {
  ship_capturing("file://" + (www / "t.zip").string(), hash);
  EXPECT_EQ(read(target / "bin" / "tool"), "tool bytes");
  EXPECT_EQ(read(target / ".kuzo.done"), hash);
}

namespace {
// Standard output that calls `heard` once a line holding `words` has been written.
class listening_stdout : public std::streambuf {
 public:
  listening_stdout(std::string words, std::function<void()> heard)
      : words_(std::move(words)), heard_(std::move(heard)), old_(std::cout.rdbuf(this)) {}
  ~listening_stdout() override { std::cout.rdbuf(old_); }
  const std::string& text() const { return text_; }

 protected:
  int overflow(int c) override {
    if (c != traits_type::eof()) text_ += static_cast<char>(c);
    if (c == '\n' && heard_ && text_.find(words_) != std::string::npos) std::exchange(heard_, nullptr)();
    return c;
  }

 private:
  std::string words_;
  std::function<void()> heard_;
  std::streambuf* old_;
  std::string text_;
};
}  // namespace

// Two first runs at once: the second waits for the first, then finds the entry installed and downloads nothing.
TEST_F(shipping, an_entry_another_kuzo_is_installing_is_waited_for_and_found_done) {
  kuzo_test::scoped_env home("KUZO_HOME_DIR", (dir.path() / "home").string());
  kuzo_test::lock_holder other(target.string() + ".kuzo.lock");
  listening_stdout out("Waiting for another kuzo to finish installing tool/abc1234\n", [&] {
    // What the other kuzo leaves when it is done.
    fs::create_directories(target);
    std::ofstream(target / "README") << "from the other";
    std::ofstream(target / ".kuzo.done") << hash;
    other.release();
  });
  // Nothing listens there: a download would fail.
  ship("tool/" + hash, "http://127.0.0.1:9/t.zip", hash, target, fs::path("top"), "shipping tool", downloads, true,
       std::nullopt);
  EXPECT_EQ(out.text(), "Waiting for another kuzo to finish installing tool/abc1234\n");
  EXPECT_EQ(read(target / "README"), "from the other");
  EXPECT_FALSE(fs::exists(downloads));
}
