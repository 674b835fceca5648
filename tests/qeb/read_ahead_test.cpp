#include "qeb/read_ahead.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

// Files 0..count-1, each holding its own number; the one at `missing` is not created.
std::vector<std::string> numbered_files(const fs::path& dir, int count, int missing) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back((dir / (std::to_string(i) + ".txt")).string());
    if (i != missing) qeb::file::from_string(paths.back(), std::to_string(i));
  }
  return paths;
}

TEST(ReadAhead, TextsComeInOrderAndAFailedReadFailsAtItsOwnPlace) {
  kuzo_test::temp_dir dir;
  const int count = 300;
  const int missing = 150;
  const auto paths = numbered_files(dir.path(), count, missing);
  // A window smaller than the list, no readers at all, more readers than files, and runs of several files each;
  // the paths looked at before opening, or known to have been seen as files.
  for (const bool seen : {false, true}) {
    for (const auto& [window, threads] :
         {std::pair{8, 3u}, std::pair{256, 0u}, std::pair{1000, 500u}, std::pair{64, 2u}}) {
      SCOPED_TRACE(std::to_string(window) + " ahead, " + std::to_string(threads) + " readers, seen " +
                   std::to_string(seen));
      qeb::file::read_ahead texts(paths, window, threads, qeb::file::largest_source_file, seen);
      for (int i = 0; i < count; ++i) {
        if (i == missing) {
          try {
            texts.take(i);
            ADD_FAILURE() << "the missing file was read";
          } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Reading File " + paths[i], 0), 0u) << e.what();
          }
          continue;
        }
        ASSERT_EQ(texts.take(i), std::to_string(i));
      }
    }
  }
}

// A sparse file of 50 GiB would be read whole into memory: refused before a byte is read, by its name.
TEST(ReadAhead, AFileLargerThanTheBoundIsRefusedByName) {
  kuzo_test::temp_dir dir;
  const std::string at_bound = (dir.path() / "ten.cpp").string();
  const std::string over_bound = (dir.path() / "eleven.cpp").string();
  const std::string sparse = (dir.path() / "huge.cpp").string();
  qeb::file::from_string(at_bound, "0123456789");
  qeb::file::from_string(over_bound, "0123456789a");
  qeb::file::from_string(sparse, "");
  std::error_code unsupported;
  fs::resize_file(sparse, std::uintmax_t{50} << 30, unsupported);
  if (unsupported) GTEST_SKIP() << "no sparse file here: " << unsupported.message();
  struct row {
    std::vector<std::string> paths;
    std::uintmax_t largest;
    std::string refused;  // the message of the last file, empty when it is read
  };
  const std::vector<row> rows{
      {{at_bound, over_bound}, 10,
       "The source file \"" + over_bound + "\" holds 11 bytes, more than 10 bytes: too large to be read as a source."},
      {{at_bound, sparse}, qeb::file::largest_source_file,
       "The source file \"" + sparse +
           "\" holds 53687091200 bytes, more than 1 GiB: too large to be read as a source."},
      {{over_bound, at_bound}, qeb::file::largest_source_file, ""},
  };
  for (const auto& r : rows)
    for (const unsigned threads : {0u, 2u}) {
      qeb::file::read_ahead texts(r.paths, 4, threads, r.largest, threads != 0);
      EXPECT_EQ(texts.take(0).size(), fs::file_size(r.paths[0]));
      try {
        EXPECT_EQ(texts.take(1).size(), fs::file_size(r.paths[1]));
        EXPECT_EQ(r.refused, "");
      } catch (const qeb::input_error& e) {
        EXPECT_EQ(std::string(e.what()), r.refused);
      }
    }
}

TEST(ReadAhead, LeavingBeforeEveryTextIsTakenEndsTheReaders) {
  kuzo_test::temp_dir dir;
  const auto paths = numbered_files(dir.path(), 100, -1);
  {
    qeb::file::read_ahead texts(paths, 4, 3);
    EXPECT_EQ(texts.take(0), "0");
  }  // would hang here if a reader kept waiting for room in the window
  qeb::file::read_ahead none({}, 4, 3);
  EXPECT_THROW(none.take(0), std::out_of_range);
}
}  // namespace
