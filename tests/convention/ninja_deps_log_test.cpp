/*
 * Tests the reader of Ninja's dependency log on logs put together word by word, the damaged and
 * foreign ones included. log_text builds the bytes, read() puts them in a temporary file and
 * parses it, and inputs_of() turns the numbers in the result back into names. A path's number is
 * its position among the paths, so paths must be added before the records that use them.
 */
#include "convention/building/ninja_deps_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using testing::ElementsAre;

// A dependency log as Ninja writes it, record by record.
struct log_text {
  std::string bytes = "# ninjadeps\n";
  std::uint32_t next_id = 0;

  explicit log_text(std::uint32_t version = 4) { word(version); }
  void word(std::uint32_t w) { bytes.append(reinterpret_cast<const char*>(&w), 4); }
  void path(const std::string& name, std::uint32_t check = 0) {
    // Rounds up to whole words: "a.o" has 3 bytes, is stored as 4 with one zero, and gets the size
    // 8 with the check word.
    const std::size_t padded = (name.size() + 3) / 4 * 4;
    word(std::uint32_t(padded + 4));
    bytes += name;
    bytes.append(padded - name.size(), '\0');
    // The check is the complement of the path's number. A nonzero argument replaces it to damage
    // the record.
    word(check != 0 ? check : ~next_id);
    ++next_id;
  }
  void deps(std::uint32_t output, const std::vector<std::uint32_t>& inputs, std::uint32_t time_words = 2) {
    // The high bit marks a dependency record. Two inputs and two time words give a size of (1 + 2
    // + 2) * 4 = 20.
    word(std::uint32_t((1 + time_words + inputs.size()) * 4) | 0x80000000u);
    word(output);
    for (std::uint32_t i = 0; i < time_words; ++i) word(7);
    for (const auto input : inputs) word(input);
  }
};

struct read_result {
  std::optional<lacuret::ninja_deps_log> log;
  std::string why;
};

read_result read(const log_text& text) {
  kuzo_test::temp_dir tmp;
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // it is read.
  std::ofstream(tmp.path() / ".ninja_deps", std::ios::binary) << text.bytes;
  read_result r;
  r.log = lacuret::read_ninja_deps_log(tmp.path() / ".ninja_deps", r.why);
  return r;
}

std::vector<std::string> inputs_of(const lacuret::ninja_deps_log& log, const std::string& output) {
  std::vector<std::string> named;
  for (const auto& [out, inputs] : log.inputs_by_output)
    if (log.paths[out] == output)
      for (const auto input : inputs) named.emplace_back(log.paths[input]);
  return named;
}

// The latest record of an output is what it was built from; the log ends, as for Ninja, at the first record that
// does not read whole or names a file before the log named it.
TEST(NinjaDepsLog, the_latest_record_of_each_output_counts_up_to_the_first_damaged_one) {
  log_text text;
  text.path("a.o");
  text.path("../src/a.cpp");
  text.path("../src/old.h");
  text.path("../src/new.h");
  text.deps(0, {1, 2});
  text.deps(0, {1, 3});
  const auto whole = read(text);
  ASSERT_TRUE(whole.log) << whole.why;
  EXPECT_THAT(inputs_of(*whole.log, "a.o"), ElementsAre("../src/a.cpp", "../src/new.h"));

  auto damaged = text;
  // This path would be number 4 with the check ~4. Reading ends here, so the record for output 4
  // is not seen.
  damaged.path("b.o", 12345);  // a check that is not its number's
  damaged.deps(4, {1});
  const auto cut = read(damaged);
  ASSERT_TRUE(cut.log);
  EXPECT_EQ(cut.log->inputs_by_output.size(), 1u);

  auto unknown = text;
  // Only 0 to 3 are named, so this record is refused and a.o keeps its earlier inputs.
  unknown.deps(0, {99});
  EXPECT_THAT(inputs_of(*read(unknown).log, "a.o"), ElementsAre("../src/a.cpp", "../src/new.h"));

  log_text older(3);
  older.path("c.o");
  older.path("c.c");
  // Version 3 has one time word per record where version 4 has two.
  older.deps(0, {1}, 1);
  EXPECT_THAT(inputs_of(*read(older).log, "c.o"), ElementsAre("c.c"));
}

TEST(NinjaDepsLog, a_missing_log_is_empty_and_another_file_is_no_log) {
  kuzo_test::temp_dir tmp;
  std::string why;
  const auto missing = lacuret::read_ninja_deps_log(tmp.path() / ".ninja_deps", why);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->inputs_by_output.empty());
  log_text future(5);
  EXPECT_FALSE(read(future).log);
  EXPECT_EQ(read(future).why, "a dependency log of version 5");
  log_text text;
  text.bytes = "# ninja log v5\n";
  EXPECT_FALSE(read(text).log);
}
}  // namespace
