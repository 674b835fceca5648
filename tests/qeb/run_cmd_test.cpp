/*
 * Runs real shell commands and checks their status, the exception text and what reaches standard
 * output and standard error. The run_cmd_or_throw tests go through run_or_throw, which packs the
 * two captured streams and the exception message into an outcome, so that one table serves both
 * quiet (1) and verbose (2) runs. The run_cmd tests instead look at the returned number and at how
 * the words are joined for the shell.
 */
#include "qeb/run_cmd.hpp"

#include <gtest/gtest.h>

#include <boost/process/exception.hpp>
#include <string>
#include <vector>

#include "console/log.hpp"
#include "tests/support/scoped_env.hpp"

namespace {
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct outcome {
  std::string out, err, exception;
};

// An empty exception field means that nothing was thrown. The captures are read after the catch,
// so output is collected for failing commands too.
outcome run_or_throw(const std::vector<std::string>& words) {
  outcome o;
  CaptureStdout();
  CaptureStderr();
  try {
    lacuret::detail::run_cmd_or_throw(words);
  } catch (const std::exception& e) {
    o.exception = e.what();
  }
  o.out = GetCapturedStdout();
  o.err = GetCapturedStderr();
  return o;
}

TEST(RunCmdOrThrow, QuietAndVerboseRuns) {
  struct row {
    std::vector<std::string> words;
    bool fails;
    std::string child_out, child_err;
  };
  const std::vector<row> rows = {
      {{"/bin/sh", "-c", "echo hidden; exit 0"}, false, "hidden\n", ""},
      {{"/bin/sh", "-c", "echo out; exit 3"}, true, "out\n", ""},
      {{"/bin/sh", "-c", "echo err >&2; exit 1"}, true, "", "err\n"},
      {{"/bin/sh", "-c", "kill -9 $$"}, true, "", ""},
  };
  for (const int verbosity : {1, 2}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(::testing::PrintToString(r.words) + " verbosity " + std::to_string(verbosity));
      lacuret::log::verbosity = verbosity;
      const outcome o = run_or_throw(r.words);
      // The verbosity is global: it goes back to 1 before the checks so that later tests start
      // quiet.
      lacuret::log::verbosity = 1;
      const std::string text = lacuret::command_text(r.words);
      EXPECT_EQ(o.exception, r.fails ? text : "");
      EXPECT_EQ(o.err, r.child_err);  // standard error is never collected
      const bool quiet = verbosity == 1;
      // Quiet: the spinner line carries the verdict; verbose: the program's output streams live.
      EXPECT_EQ(has(o.out, "\u23F3 done.\n"), quiet && !r.fails) << o.out;
      EXPECT_EQ(has(o.out, "\u23F3 \u274C [err] " + text + "\n"), quiet && r.fails) << o.out;
      if (!r.child_out.empty()) {
        // Child output appears when verbose or when the command failed: "hidden" shows only at
        // verbosity 2, "out" at both.
        EXPECT_EQ(has(o.out, r.child_out), !quiet || r.fails) << o.out;
      }
      if (r.fails) {
        // A quiet failure replays the collected output before the verdict, here "[err] out" and
        // then "[err] failed."; a verbose one has already streamed it.
        const std::string collected = quiet ? "\u25CF [err] " + r.child_out : "";
        EXPECT_TRUE(has(o.out, collected + "\u25CF [err] failed.\n")) << o.out;
      } else {
        EXPECT_FALSE(has(o.out, "failed.")) << o.out;
      }
    }
  }
}

TEST(RunCmdOrThrow, ProgramThatCannotStartEndsTheSpinnerAsAFailure) {
  const outcome o = run_or_throw({"/nonexistent/program", "x"});
  EXPECT_TRUE(has(o.exception, "No such file or directory")) << o.exception;
  // The command text ends every word with a blank, hence the one before the line break.
  EXPECT_TRUE(has(o.out, "\u23F3 \u274C [err] /nonexistent/program x \n")) << o.out;
  EXPECT_FALSE(has(o.out, "done.")) << o.out;
  EXPECT_THROW(lacuret::run_cmd_or_throw("/nonexistent/program"), boost::process::process_error);
}

TEST(RunCmd, StatusesAndShellText) {
  struct row {
    std::vector<std::string> words;
    int status;
  };
  // A signal's number is returned as it is: kill -9 gives 9, not the 137 a shell would report.
  const std::vector<row> rows = {
      {{"true"}, 0}, {{"false"}, 1}, {{"exit", "7"}, 7}, {{"kill -9 $$"}, 9}, {{"kill -TERM $$"}, 15}};
  for (const auto& r : rows) EXPECT_EQ(lacuret::run_cmd(r.words), r.status) << r.words.front();

  CaptureStdout();
  // The words are joined with blanks into one script, so && may open the second word; BASH_VERSION
  // is set only if bash runs it.
  const int status = lacuret::run_cmd({"echo a; echo b", "&& [ -n \"$BASH_VERSION\" ] && echo bash"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(GetCapturedStdout(), "a\nb\nbash\n");
}

TEST(RunCmd, NoBashOnPathIsAnError) {
  kuzo_test::scoped_env path("PATH", "/nonexistent");
  EXPECT_THROW(lacuret::run_cmd({"true"}), boost::process::process_error);
}
}  // namespace
