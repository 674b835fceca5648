/*
 * Checks the node's side of a remote job. A list of procedures arrives as one encoded text, is
 * decoded and run in order, and can be cancelled from another process that knows the program and
 * the text. A cancel finds its target in two ways: by the command line if the text stands there,
 * or by a record file if the list came through standard input. The tests build lists with text_of,
 * pass a dispatcher of their own in place of the real command, and use sleeping dummy processes as
 * cancel targets.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "cloud/node_execution.hpp"
#include "cloud/remote_job.hpp"
#include "cloud/running_procedures.hpp"
#include "qeb/file.hpp"
#include "qeb/input_error.hpp"
#include "tests/cloud/cloud_fixture.hpp"
#include "tests/cloud/remote_job_world.hpp"
#include "tests/convention/isolated_home.hpp"
#include "web/base64.hpp"

namespace fs = std::filesystem;
namespace rp = kuzo::cli::remote_procedure;
using namespace std::chrono_literals;

namespace {
// Gives the message of the exception, or "" if none was thrown, so a comparison with "" tells
// whether the action failed.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

rp::remote_procedure_data_t entry(rp::command_t command, std::map<std::string, std::string> env = {}) {
  return {std::move(command), std::move(env)};
}

// Encodes the entries with the list's own to_string, so the tests need not know the text format.
std::string text_of(std::initializer_list<rp::remote_procedure_data_t> entries) {
  rp::remote_procedure_t list;
  for (const auto& e : entries) list.push_back(e);
  return list.to_string();
}

// A process that sleeps under the given command line, ended and reaped at scope end.
struct dummy_process {
  // bash's "exec -a" replaces the shell with sleep under the given name, so the id from fork stays
  // valid and /proc shows that name. The command line is put in single quotes and must not contain
  // one. The sleep ends by itself after 30 seconds at the latest.
  explicit dummy_process(const std::string& command_line) {
    pid = ::fork();
    if (pid == 0) {
      ::execl("/bin/bash", "bash", "-c", ("exec -a '" + command_line + "' sleep 30").c_str(), nullptr);
      ::_exit(127);
    }
    // Until exec has happened the child still shows this program's command line.
    const std::string proc = "/proc/" + std::to_string(pid) + "/cmdline";
    // The text must stand at the beginning: while bash still runs, its own command line contains
    // the name too, but further on. The wait lasts at most about 5 seconds (500 times 10 ms) and
    // then goes on regardless.
    for (int i = 0; i < 500 && kuzo_test::read_file(proc).rfind(command_line, 0) != 0; ++i)
      std::this_thread::sleep_for(10ms);
  }
  ~dummy_process() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // True once it ended by a signal (reaping it).
  bool ended() {
    // Polls for about 2 seconds. A normal exit gives false, so only a process that a signal has
    // stopped counts. The first true answer reaps the child, after which another call could only
    // return false.
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status);
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  pid_t pid;
};
}  // namespace

TEST(NodeExecution, ClientPathsTakeTheNodesRootAndSeparators) {
  kuzo_test::cloud_env env;
  struct localisation {
    const char* tool_home;
    const char* client_path;
    const char* node_path;
  };
  // The node's tool home decides the style of the result. On a node with "/", a drive becomes the
  // first directory and other colons are dropped: "C:\\a:b\\c" gives "/C/ab/c". On a node with
  // drives, a path on the tool home's drive stays as it is in either case of the letter; another
  // drive is replaced, so "C:\\x" gives "d:\\x", and a path from "/" is put under "d:".
  for (const auto& c : {localisation{"/home/n/.kuzo", "/work/p", "/work/p"},
                        localisation{"/home/n/.kuzo", "C:\\a:b\\c", "/C/ab/c"},
                        localisation{"/home/n/.kuzo", "c:\\Users\\u\\p", "/c/Users/u/p"},
                        localisation{"D:\\kuzo", "D:\\x", "D:\\x"}, localisation{"D:\\kuzo", "d:\\x", "d:\\x"},
                        localisation{"D:\\kuzo", "C:\\x", "d:\\x"},
                        localisation{"D:\\kuzo", "/home/u/p", "d:\\home\\u\\p"}}) {
    env.set("KUZO_HOME_DIR", c.tool_home);
    EXPECT_EQ(kuzo::cli::os_localized_working_dir(c.client_path), c.node_path) << c.tool_home << " " << c.client_path;
  }
  EXPECT_EQ(error_of([] { kuzo::cli::os_localized_working_dir("work/p"); }),
            "Path 'work/p' did not have a proper absolute path root");
  // A relative home is taken against the directory the program started in, so it always has a root.
  env.set("KUZO_HOME_DIR", "toolhome");
  EXPECT_EQ(kuzo::cli::os_localized_working_dir("/p"), "/p");
}

TEST(NodeExecution, ExistingRelativePathsAreMadeAbsoluteFirst) {
  kuzo_test::cloud_env env;
  kuzo_test::temp_dir dir;
  kuzo_test::scoped_cwd here(dir.path());
  fs::path path = ".";
  rp::detail::canonicalize_or_os_localize_path(path);
  // The expected path is resolved as well, since the temporary directory may itself be reached
  // through a symbolic link.
  EXPECT_EQ(path, fs::canonical(dir.path()));
  // A path that does not exist here cannot be resolved against the current directory. It is
  // treated as the client's path, and a relative one has no root to translate.
  fs::path missing = "not/there";
  EXPECT_EQ(error_of([&] { rp::detail::canonicalize_or_os_localize_path(missing); }),
            "Path 'not/there' did not have a proper absolute path root");
}

TEST(NodeExecution, LocalisedDirectoryIsPrintedAsBase64OfAJsonString) {
  kuzo_test::cloud_env env;
  // The quotes in the name show that the path is encoded as JSON before base64 is applied.
  const std::string text = text_of({entry(rp::localizedir_t{"/work/my \"p\""})});
  kuzo_test::captured_stdout out;
  EXPECT_EQ(rp::run_remote_procedures(text, "kuzo", {}), 0);
  // The line end in front keeps the result on a line of its own, even if other output came before
  // it.
  EXPECT_EQ(out.text(), "\n" + zzqt::util::encode64(R"("/work/my \"p\"")") + "\n");
}

TEST(NodeExecution, ProceduresRunInOrderWithTheirEnvironmentUntilOneFails) {
  kuzo_test::cloud_env env;
  kuzo_test::temp_dir project;
  const std::string p = project.path().string();
  // The procedures set these variables in this very process, where the dispatcher reads them with
  // getenv. Registering them with env first keeps them from outlasting the test.
  env.set("KUZO_TEST_SEEN", std::nullopt);
  env.set("KUZO_TEST_FIRST", std::nullopt);
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> seen;
  const rp::dispatcher_t dispatcher = [&](int argc, char** argv) {
    calls.emplace_back(argv, argv + argc);
    seen.push_back(fs::current_path().string() + " " + std::getenv("KUZO_TEST_FIRST") + std::getenv("KUZO_TEST_SEEN"));
    // The current call is already in the list, so it is the second one that fails with 2.
    return calls.size() == 2 ? 2 : 0;
  };
  // The first entry's variable is still set for the later ones, while KUZO_TEST_SEEN changes from
  // x to y: the dispatcher sees "1x" and then "1y". The third entry returns 2, which ends the run
  // with that value, so the last entry is not reached and the marker keeps "A".
  const std::string text = text_of({
      entry(rp::create_synchro_marker_t{p, "t", "A"}, {{"KUZO_TEST_FIRST", "1"}}),
      entry(rp::run_internal_t{p, {"run", "exit 0"}}, {{"KUZO_TEST_SEEN", "x"}}),
      entry(rp::run_internal_t{p, {"run", "exit 2"}}, {{"KUZO_TEST_SEEN", "y"}}),
      entry(rp::create_synchro_marker_t{p, "t", "B"}),
  });
  // Starts in another directory, so the project directory seen by the dispatcher must have been
  // entered by the procedure itself.
  kuzo_test::scoped_cwd here(fs::temp_directory_path());
  EXPECT_EQ(rp::run_remote_procedures(text, "/bin/kuzo", dispatcher), 2);
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"/bin/kuzo", "run", "exit 0"}, {"/bin/kuzo", "run", "exit 2"}}));
  const std::string cwd = fs::canonical(project.path()).string();
  EXPECT_EQ(seen, (std::vector<std::string>{cwd + " 1x", cwd + " 1y"}));
  EXPECT_EQ(kuzo_test::read_file(project.path() / "build" / "remote" / "t" / ".synchro"), "A");
}

TEST(NodeExecution, RunWithoutADirectoryAndMarkersOutsideTheTreeAreErrors) {
  kuzo_test::cloud_env env;
  kuzo_test::temp_dir project;
  const rp::dispatcher_t never = [](int, char**) -> int { throw std::logic_error("dispatched"); };
  EXPECT_NE(error_of([&] { rp::run_remote_procedures(text_of({entry(rp::run_internal_t{"", {"run", "x"}})}), "k", never); }),
            "");
  // The target becomes one directory below build/remote, so a name with a separator or ".." is
  // refused.
  for (const char* target : {"../x", "a/b", ".."}) {
    const auto text = text_of({entry(rp::create_synchro_marker_t{project.path().string(), target, "m"})});
    EXPECT_EQ(error_of([&] { rp::run_remote_procedures(text, "k", never); }),
              std::string("Invalid build target for the synchronisation marker: ") + target);
  }
  // The refusal must come before any directory is made, not after.
  EXPECT_FALSE(fs::exists(project.path() / "build"));
}

TEST(NodeExecution, CancelMatchesProgramWordAndTextLiterallyInOrder) {
  using rp::detail::runs_remote_procedure;
  // Options may stand between the program and the word remote_procedure; only the order of
  // program, word and text is fixed.
  EXPECT_TRUE(runs_remote_procedure("/usr/bin/kuzo --dont-upgrade remote_procedure W3si+x/=", "kuzo", "W3si+x/="));
  // An empty text matches every list of this program.
  EXPECT_TRUE(runs_remote_procedure("kuzo remote_procedure abc", "kuzo", ""));
  EXPECT_FALSE(runs_remote_procedure("kuzo remote_procedure W3six", "kuzo", "W3si+x"));  // "+" is a character
  EXPECT_FALSE(runs_remote_procedure("kuzo remote_procedure W3si", "kuzo", "W3si+x"));
  EXPECT_FALSE(runs_remote_procedure("remote_procedure W3si+x kuzo", "kuzo", "W3si+x"));
  EXPECT_FALSE(runs_remote_procedure("kuzo W3si+x remote_procedure", "kuzo", "W3si+x"));
  // The program name is compared literally too: the "." here is no match for "-".
  EXPECT_FALSE(runs_remote_procedure("/opt/k.zo remote_procedure t", "/opt/k-zo", "t"));
  EXPECT_FALSE(runs_remote_procedure("kuzo run x", "kuzo", ""));
}

TEST(NodeExecution, CancelSignalsOnlyTheMatchingProcessAndNeverItself) {
  dummy_process target("kuzo-fake remote_procedure AB+C/D=");
  dummy_process other("kuzo-fake remote_procedure ABxC/D=");
  // Taken as a regular expression, "AB+C" would not match its own text because of the "+", so the
  // target could not be found that way.
  EXPECT_EQ(rp::cancel_remote_procedure({"kuzo-fake", "AB+C/D="}), 0);
  EXPECT_TRUE(target.ended());
  EXPECT_EQ(::kill(other.pid, 0), 0);
  EXPECT_EQ(rp::cancel_remote_procedure({"kuzo-fake", "AB+C/D="}), 1);  // nothing left to stop
}

TEST(NodeExecution, TheListIsTheFirstLineOfStandardInputAndTheRestStaysUnread) {
  const std::string none = "No remote procedure list was given on the standard input";
  const std::string too_long =
      "The remote procedure list on the standard input is longer than 4 bytes: it was not read.";
  const std::size_t bound = rp::longest_procedure_text;
  struct row {
    std::string input, text, rest;
    std::size_t longest;
    std::string error;
  };
  // The bound counts the text without its line end, for which two more bytes may be read. With a
  // bound of 4, "W10=\r\nx" is accepted after 6 bytes. "W10=W10=\nx" is given up after 6 bytes as
  // well, which leaves "0=\nx" unread. In "W10=W\nx" those 6 bytes take in the line end, so only
  // "x" is left.
  const std::vector<row> rows = {
      {"W10=\nthe build's own input", "W10=", "the build's own input", bound, ""},
      {"W10=\r\n", "W10=", "", bound, ""},
      {"W10=", "W10=", "", bound, ""},  // the end of input ends the line too
      {"", "", "", bound, none},
      {"\nW10=\n", "", "W10=\n", bound, none},
      // An endless input is read no further than the bound.
      {"W10=\r\nx", "W10=", "x", 4, ""},
      {"W10=W\nx", "", "x", 4, too_long},
      {"W10=W10=\nx", "", "0=\nx", 4, too_long},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.input);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The rows are short enough for the pipe's buffer, so the write ends without a reader. The
    // writing end is closed afterwards, which gives the row without a line end its end of input.
    ASSERT_EQ(::write(ends[1], r.input.data(), r.input.size()), static_cast<ssize_t>(r.input.size()));
    ::close(ends[1]);
    std::string text;
    std::string error;
    try {
      text = rp::read_procedure_text(ends[0], r.longest);
    } catch (const qeb::input_error& e) {  // the one line that ends the command
      error = e.what();
    }
    EXPECT_EQ(error, r.error);
    EXPECT_EQ(text, r.text);
    std::string rest(64, '\0');
    // Reads straight from the descriptor, so anything that was read ahead beyond the line would be
    // missing here. A failed read counts as no bytes.
    rest.resize(static_cast<size_t>(std::max<ssize_t>(0, ::read(ends[0], rest.data(), rest.size()))));
    EXPECT_EQ(rest, r.rest);
    ::close(ends[0]);
  }
}

TEST(NodeExecution, AListFromStandardInputIsRecordedForTheCancelWhileItRuns) {
  kuzo_test::cloud_env env;
  // A record is a file named after the process id, so each process has its own.
  const fs::path mine = rp::running_records_dir() / std::to_string(::getpid());
  {
    // The record lasts as long as this object; the check after the block expects the file to be
    // gone.
    rp::running_record record("AB+C/D=");
    EXPECT_EQ(kuzo_test::mode_of(mine), 0600u);
    EXPECT_EQ(kuzo_test::mode_of(rp::running_records_dir()), 0700u);
    EXPECT_EQ(rp::recorded_processes_running("AB+C/D="), std::vector<pid_t>{::getpid()});
    // As with command lines, an empty text matches any recorded list.
    EXPECT_EQ(rp::recorded_processes_running(""), std::vector<pid_t>{::getpid()});
    EXPECT_TRUE(rp::recorded_processes_running("ABxC").empty());
  }
  EXPECT_FALSE(fs::exists(mine));

  // Records whose process has ended, or whose id now belongs to another process, are dropped.
  const pid_t ended = ::fork();
  // The child ends at once and is reaped below, so its id no longer belongs to a process when the
  // records are read.
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const fs::path gone = rp::running_records_dir() / std::to_string(ended);
  // A record holds the start time of the process, a line end and then the text. The start time is
  // what tells a process from a later one with the same id.
  qeb::file::from_string(gone.string(), "1\nAB");
  qeb::file::from_string(mine.string(), "1\nAB");  // this process did not start at tick 1
  // The lookup itself removes stale records, so no separate clean-up has to run.
  EXPECT_TRUE(rp::recorded_processes_running("").empty());
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_FALSE(fs::exists(mine));
}

TEST(NodeExecution, CancelFindsListsFromStandardInputThroughTheirRecords) {
  kuzo_test::cloud_env env;
  // These command lines show "-" in place of the list, so they cannot tell the two kuzo-fake
  // processes apart; only the records can.
  dummy_process target("kuzo-fake --dont-upgrade remote_procedure -");
  dummy_process other_text("kuzo-fake --dont-upgrade remote_procedure -");
  dummy_process other_program("kuzo-other remote_procedure -");
  // Writes by hand the record for another process, with its true start time, since otherwise the
  // lookup would drop it as stale.
  const auto record = [](const dummy_process& process, const std::string& text) {
    qeb::file::create_secret_directory(rp::running_records_dir().string());
    qeb::file::from_string((rp::running_records_dir() / std::to_string(process.pid)).string(),
                           rp::detail::start_time_of(process.pid) + "\n" + text);
  };
  record(target, "AB+C/D=");
  record(other_text, "ABxC/D=");
  record(other_program, "AB+C/D=");
  // Program and text must both fit: other_text runs the right program with another list, and
  // other_program has the right list under another program. Both must stay alive.
  EXPECT_EQ(rp::cancel_remote_procedure({"kuzo-fake", "AB+C/D="}), 0);
  EXPECT_TRUE(target.ended());
  EXPECT_EQ(::kill(other_text.pid, 0), 0);
  EXPECT_EQ(::kill(other_program.pid, 0), 0);
}
