/*
 * Checks how a local command line is turned into the words sent to a remote node, and how large a
 * remote job is for a given number of jobs. The tests are pure calls on word lists and need no
 * environment or network.
 */
#include <gtest/gtest.h>

#include "app/remote_words.hpp"

namespace {
// Puts the program name in front, as in a real argv, so the tests list only what the user types.
std::vector<std::string> forwarded(std::vector<const char*> words) {
  words.insert(words.begin(), "kuzo");
  return kuzo::cli::build_forwarded_words(static_cast<int>(words.size()), words.data());
}

using words = std::vector<std::string>;
}  // namespace

TEST(RemoteBranches, JobSizeIsThreeFromFiveJobsOn) {
  EXPECT_EQ(kuzo::cli::remote_job_size(std::nullopt), 1u);
  EXPECT_EQ(kuzo::cli::remote_job_size(4), 1u);
  EXPECT_EQ(kuzo::cli::remote_job_size(5), 3u);
  EXPECT_EQ(kuzo::cli::remote_job_size(8), 3u);
}

TEST(RemoteBranches, BuildForwardsEveryWordButTheCommandAndItsDirectory) {
  EXPECT_EQ(forwarded({"build", "myproj", "-t", "linux-cxx17", "--test", "all"}),
            (words{".", "-t", "linux-cxx17", "--test", "all"}));
  EXPECT_EQ(forwarded({"build", ".", "--", "-DX=1"}), (words{".", "--", "-DX=1"}));
  // An option in front of the command is kept too, but moves behind the "." that stands for the
  // directory.
  EXPECT_EQ(forwarded({"--dont-upgrade", "build", "p", "-m"}), (words{".", "--dont-upgrade", "-m"}));
  // Only the first "build" is the command; a later one is an ordinary word.
  EXPECT_EQ(forwarded({"build", "p", "--", "build"}), (words{".", "--", "build"}));
}

TEST(RemoteBranches, WordsAfterTheCommandWord) {
  const char* dot_run[] = {"kuzo", "-v", ".run", "ls", "-l"};
  const auto after = kuzo::cli::words_after(5, dot_run, ".run");
  ASSERT_TRUE(after);
  EXPECT_EQ(kuzo::cli::dot_run_forwarded_words(*after), (words{"run", "ls", "-l"}));
  const char* last[] = {"kuzo", "build"};
  EXPECT_FALSE(kuzo::cli::words_after(2, last, "build"));
  // The count bounds the search: with 1, the "build" at index 1 is not looked at.
  EXPECT_FALSE(kuzo::cli::words_after(1, last, "build"));
}
