#include "qeb/job_count.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {
constexpr std::uint64_t GiB = 1ull << 30;

struct job_case {
  unsigned threads;
  std::uint64_t memory;
  std::optional<unsigned long> option;
  unsigned long expected;
};
}  // namespace

TEST(JobCount, ThreadsMemoryAndOption) {
  const job_case cases[] = {
      {8, 16 * GiB, std::nullopt, 8},  // threads are the limit
      {8, 3 * GiB, std::nullopt, 1},   // one 2 GiB unit
      {8, 5 * GiB, std::nullopt, 2},   // units round down
      {8, 1 * GiB, std::nullopt, 1},   // less than a unit still builds
      {0, 16 * GiB, std::nullopt, 1},  // unknown thread count
      {8, 0, std::nullopt, 1},         // unknown memory
      {8, 16 * GiB, 12ul, 12},         // -j wins, also above the computed count
      {8, 3 * GiB, 12ul, 12},
      {8, 16 * GiB, 0ul, 8},  // -j 0 means computed
      {8, 3 * GiB, 0ul, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qeb::job_count(c.threads, c.memory, c.option), c.expected)
        << c.threads << " threads, " << c.memory << " bytes, -j " << (c.option ? std::to_string(*c.option) : "absent");
}
