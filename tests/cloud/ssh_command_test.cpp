/*
 * Checks how a remote job drives ssh: its command line, the configuration file it writes, the
 * procedure list it sends on standard input, and the repeated attempts to make a node join the
 * library. The ssh_world struct joins a temporary environment, a fake ssh and a job aimed at it. A
 * test sets the rules by which the fake answers, calls the job, and then reads what the fake
 * recorded of each call. Rules have to be in place before the call they should answer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "cloud/remote_job.hpp"
#include "cloud/session_tokens.hpp"
#include "cloud/vault_files.hpp"
#include "qeb/input_error.hpp"
#include "tests/cloud/remote_job_world.hpp"
#include "tests/convention/isolated_home.hpp"
#include "web/base64.hpp"

namespace fs = std::filesystem;
namespace rp = kuzo::cli::remote_procedure;

namespace {
// A job whose node is 127.0.0.1:2222, machine m-7, reached through the fake ssh.
struct ssh_world {
  // The order of these members matters: node and job are both built from world, so it must come
  // first, and it is then destroyed last.
  kuzo_test::remote_job_world world;
  kuzo_test::fake_node node{world.env};
  std::unique_ptr<kuzo::cli::remote_job> job = world.job();
  ssh_world() { job->response = {"127.0.0.1", 2222, "", "m-7"}; }

  std::string ssh_dir() const { return (world.env.home() / ".ssh").string(); }
  // at() throws when fewer calls were made than the test expects, so a missing ssh call ends the
  // test instead of reading past the list.
  std::vector<std::string> argv(size_t call = 0) const { return node.calls().at(call)["argv"]; }
};

// Counts matches that do not overlap, because the search goes on after the end of each one: "aa"
// occurs once in "aaa". The part must not be empty, or the search would never move forward.
size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The procedure list the fake ssh read from its standard input.
rp::remote_procedure_t sent_list(const nlohmann::json& call) {
  return rp::remote_procedure_t(call["procedures"].get<std::string>());
}
}  // namespace

// The known hosts file carries the machine's id and not its address, so keys seen for different
// machines stay apart. The configuration is always named with -F, which keeps ssh from reading the
// user's and the system's own files.
TEST(SshCommand, CommandLineNamesKeyPortConfigAndPerMachineKnownHosts) {
  ssh_world w;
  EXPECT_EQ(w.job->remote_command("/k/id", {"echo", "a b"}, nullptr), 0);
  const std::vector<std::string> expected{"ssh", "-i", "/k/id", "-p", "2222", "-F", w.ssh_dir() + "/config",
                                          "-oCheckHostIP=no", "-oStrictHostKeyChecking=no",
                                          "-oUserKnownHostsFile=" + w.ssh_dir() + "/known_hosts-m-7",
                                          "-oConnectTimeout=15", "-oBatchMode=yes", "127.0.0.1", "echo", "a b"};
  EXPECT_EQ(w.argv(), expected);
  // Without a proxy the configuration exists, empty and owner-only.
  EXPECT_EQ(w.node.calls()[0]["config"], "");
  EXPECT_EQ(kuzo_test::mode_of(w.ssh_dir() + "/config"), 0600u);
}

// A port in the proxy address is kept, otherwise the scheme supplies it: 443 for https and 80 for
// http. ssh itself replaces %h and %p with the host and port of the node.
TEST(SshCommand, ProxyVariableBecomesOneProxyCommandLine) {
  ssh_world w;
  const std::string connect = lacuret::distro::target_dir_from_tool("ssh-over-http-proxy") + "/connect";
  const std::vector<std::pair<std::string, std::string>> cases{
      {"http://proxy.example:3128", " -H proxy.example:3128 %h %p"},
      {"https://proxy.example", " -H proxy.example:443 %h %p"},
      {"http://proxy.example", " -H proxy.example:80 %h %p"},
      {"proxy.example:3128", " -H : %h %p"},
  };
  for (const auto& [value, tail] : cases) {
    w.world.env.set("HTTPS_PROXY", value);
    EXPECT_EQ(kuzo::cli::ssh_config_content(), "ProxyCommand " + connect + tail) << value;
  }
  w.world.env.set("HTTPS_PROXY", "");
  EXPECT_EQ(kuzo::cli::ssh_config_content(), "");
}

TEST(SshCommand, ProgramNameAndPrefixFollowTargetVerbosityAndUpgradeSwitches) {
  ssh_world w;
  using words = std::vector<std::string>;
  {
    kuzo_test::scoped_verbosity quiet(1);
    EXPECT_EQ(w.job->remote_kuzo_command_prefix(), (words{"kuzo", "--dont-upgrade"}));
  }
  {
    kuzo_test::scoped_verbosity verbose(2);
    EXPECT_EQ(w.job->remote_kuzo_command_prefix(), (words{"kuzo", "--dont-upgrade", "-v"}));
  }
  w.job->upgrade_remote = true;
  // An upgrade is forbidden unless asked for, so the switch --dont-upgrade disappears once
  // upgrade_remote is set.
  EXPECT_EQ(w.job->remote_kuzo_command_prefix(), words{"kuzo"});
  w.job->upgrade_remote = false;
  // The flag is reset first so that the variable acts alone. Its presence is enough, even with an
  // empty value.
  w.world.env.set("KUZO_UPGRADE_REMOTE", "");
  EXPECT_EQ(w.job->remote_kuzo_command_prefix(), words{"kuzo"});

  EXPECT_EQ(w.world.job("windows-msvc")->remote_kuzo_executable(), "kuzo.exe");
  // The target is matched with its case: a capital W is not taken for Windows, and the name stays
  // without ".exe".
  EXPECT_EQ(w.world.job("Windows-msvc")->remote_kuzo_executable(), "kuzo");
  w.job->uploaded_program = "/usr/local/bin/abc";
  w.world.env.set("FORCE_REMOTE_KUZO", "");
  EXPECT_EQ(w.job->remote_kuzo_executable(), "/usr/local/bin/abc");
}

TEST(SshCommand, StatusAndOutputOfTheNodeCommandComeBack) {
  ssh_world w;
  EXPECT_EQ(w.job->remote_command("/k", {"exit", "3"}, nullptr), 3);
  // The caller hands in an empty future that remote_command fills; passing nullptr, as above,
  // means that the output is not collected.
  auto output = std::make_shared<std::future<std::string>>();
  // ssh joins its arguments into one line for the shell of the node, so the text needs quotes of
  // its own. Without them the shell would drop the backslashes, and printf would print "onentwon".
  EXPECT_EQ(w.job->remote_command("/k", {"printf", "'one\\ntwo\\n'"}, output), 0);
  EXPECT_EQ(output->get(), "one\ntwo\n");
  // 255 is the status ssh uses for its own failures, such as a lost connection. It is passed on
  // unchanged, and the join below relies on telling it apart from the statuses of a remote
  // command.
  w.node.rules(R"([{"status": 255}])");
  EXPECT_EQ(w.job->remote_command("/k", {"true"}, nullptr), 255);
}

// Ten threads share one job and so one configuration path, which each call needs to have written.
// Every ssh must read the complete line, never an empty or half-written file left by another
// thread's write.
TEST(SshCommand, ConcurrentCommandsNeverReadATornConfiguration) {
  ssh_world w;
  w.world.env.set("HTTPS_PROXY", "http://proxy.example:3128");
  const std::string expected = kuzo::cli::ssh_config_content();
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i) threads.emplace_back([&] { w.job->remote_command("/k", {"true"}, nullptr); });
  for (auto& thread : threads) thread.join();
  const auto calls = w.node.calls();
  ASSERT_EQ(calls.size(), 10u);
  for (const auto& call : calls) EXPECT_EQ(call["config"], expected);
}

TEST(SshCommand, ProceduresTravelOnStandardInputAndCredentialsStayOutOfTheLog) {
  ssh_world w;
  w.node.rules(R"([{"status": 0}])");
  w.job->forwarded_env = {{"KUZO_ENDPOINT", "http://e"}};
  // The command line is printed at this verbosity, so the test can look for the credentials in the
  // output. It also adds the "-v" expected below.
  kuzo_test::scoped_verbosity verbose(2);
  kuzo_test::captured_stdout out;
  const rp::sync_t join{kuzo::cli::serializable_sync_init_data{"DATAKEY", "ACCESS", "REFRESH"}, "lib", "/p", false};
  ASSERT_EQ(w.job->send_procedures(rp::remote_procedure_t(w.job->entry(join))), 0);
  const auto call = w.node.calls().at(0);
  const std::vector<std::string> argv = call["argv"];
  // Guards the iterator arithmetic below, which steps back six places from the end.
  ASSERT_GE(argv.size(), 6u);
  // The final "-" tells the remote program to read its list from standard input. The list
  // therefore never appears among the arguments, where the process list would show it.
  EXPECT_EQ(std::vector<std::string>(argv.end() - 6, argv.end()),
            (std::vector<std::string>{"127.0.0.1", "kuzo", "--dont-upgrade", "-v", "remote_procedure", "-"}));
  const auto list = sent_list(call);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].env, (std::map<std::string, std::string>{{"KUZO_ENDPOINT", "http://e"}}));
  EXPECT_EQ(std::get<rp::sync_t>(list[0].command_), join);

  const std::string text = out.text();
  const std::string sent = call["procedures"];
  // The log gives only the length of the list, which is enough to see that something was sent.
  EXPECT_NE(text.find("<procedure list with credentials, " + std::to_string(sent.size()) + " characters>"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(sent), std::string::npos);

  // Without credentials the text is shown.
  w.job->send_procedures(rp::remote_procedure_t(w.job->entry(rp::localizedir_t{"/p"})));
  EXPECT_NE(out.text().find(w.node.calls().at(1)["procedures"].get<std::string>()), std::string::npos);
}

// A run is cancelled by its exact text, so the expected value is built as a run would build it:
// the same entry, with the forwarded environment, turned into text. Any difference between the two
// would leave the run unmatched.
TEST(SshCommand, CancelNamesTheProgramAndTheTextOfTheRunItStops) {
  ssh_world w;
  w.node.rules(R"([{"status": 0}])");
  w.job->forwarded_env = {{"KUZO_ENDPOINT", "http://e"}};
  w.job->cancel_remote_command({"run", "make"}, "/work/p");
  // With an empty command there is no run to name: the text is empty and the directory plays no
  // part.
  w.job->cancel_remote_command({}, "/ignored");
  const auto ran = rp::remote_procedure_t(w.job->entry(rp::run_internal_t{"/work/p", {"run", "make"}})).to_string();
  const auto first = std::get<rp::cancel_remote_procedure_t>(sent_list(w.node.calls().at(0))[0].command_);
  EXPECT_EQ(first, (rp::cancel_remote_procedure_t{"kuzo", ran}));
  const auto second = std::get<rp::cancel_remote_procedure_t>(sent_list(w.node.calls().at(1))[0].command_);
  EXPECT_EQ(second, (rp::cancel_remote_procedure_t{"kuzo", ""}));
}

// The attempts are shown at -v only: at the default verbosity the one line that ends the set-up is all there is.
TEST(NodeJoin, RetriedOnlyWhileSshFailsAndEndedByOneLineNamingTheNode) {
  const std::string refused = "ssh: connect to host 127.0.0.1 port 2222: Connection refused";
  // One case of joining. attempts counts the calls that really reached the fake ssh, while
  // attempts_shown counts the lines printed about them, so the two can differ.
  struct row {
    const char* name;
    std::string rules;
    bool signed_in;
    bool abandoned;
    std::string error;  // empty: joined
    size_t attempts;
    int verbosity;
    size_t attempts_shown;
  };
  // Only a failure to get through is tried again. In the second row the first rule answers twice
  // with 255 and the next one with 0, which makes 3 attempts. A status of 1 comes from the
  // procedure itself, so one attempt is enough. When ssh printed errors, the message quotes the
  // last line that is not blank, here the refusal and not the warning before it.
  const std::vector<row> rows{
      {"joined at once", R"([{"kind": "sync_t", "status": 0}])", true, false, "", 1, 1, 0},
      {"joined once ssh got through",
       R"([{"kind": "sync_t", "status": 255, "times": 2}, {"kind": "sync_t", "status": 0}])", true, false, "", 3, 1, 0},
      {"never reached",
       R"([{"kind": "sync_t", "status": 255, "errors": "Warning: something\n)" + refused + R"(\n\n"}])", true,
       false,
       "The build node 127.0.0.1:2222 could not be reached: 3 attempts to make it join the project's library "
       "failed; the last one ended with: " + refused,
       3, 1, 0},
      {"never reached, at -v", R"([{"kind": "sync_t", "status": 255}])", true, false,
       "The build node 127.0.0.1:2222 could not be reached: 3 attempts to make it join the project's library "
       "failed.",
       3, 2, 3},
      {"procedure failed", R"([{"kind": "sync_t", "status": 1}])", true, false,
       "The build node 127.0.0.1:2222 could not join the project's library: its procedure ended with the status 1.",
       1, 1, 0},
      // The sign-in state cannot be read: no attempt reaches ssh, and the line says why.
      {"nothing to hand over", "[]", false, false,
       "The build node 127.0.0.1:2222 could not be reached: 3 attempts to make it join the project's library "
       "failed; the last one ended with: ",
       0, 1, 0},
      // Another part of the set-up failed and says so itself.
      {"abandoned", "[]", true, true, "", 0, 1, 0},
  };
  for (const auto& r : rows) {
    // A new world for each row, so the calls, files and rules of one case cannot leak into the
    // next.
    ssh_world w;
    w.job->node_join_attempts = 3;
    // Without a pause the three attempts follow each other at once, and the test does not have to
    // wait.
    w.job->node_join_pause = std::chrono::milliseconds(0);
    w.node.rules(r.rules);
    // The join hands over the tokens and the data key, so a signed-in state needs the two token
    // files and the access key file.
    if (r.signed_in) {
      kuzo::accounts::write_tokens_files(kuzo_test::mint_token("access"), kuzo_test::mint_token("refresh"),
                                         w.world.env.home());
      qeb::file::from_string(lacuret::get_access_key_file().string(), "access key");
    }
    // Set before the call, so the join has to notice it before its first attempt and return
    // without an error.
    const std::atomic<bool> abandoned{r.abandoned};
    std::string error;
    kuzo_test::scoped_verbosity verbosity(r.verbosity);
    kuzo_test::captured_stdout out;
    try {
      w.job->join_node_to_library("lib", "/p", abandoned);
    } catch (const qeb::input_error& e) {
      error = e.what();
    }
    // Failures are reported through the exception alone; an extra error line in the output would
    // tell the user twice.
    EXPECT_EQ(count_of(out.text(), "[err]"), 0u) << r.name << ": " << out.text();
    EXPECT_EQ(count_of(out.text(), "Waiting for node to be reachable"), r.attempts_shown) << r.name;
    if (r.error.empty() || r.signed_in)
      EXPECT_EQ(error, r.error) << r.name;
    else
      EXPECT_EQ(error.rfind(r.error, 0), 0u) << r.name << ": " << error;
    // For the row that is not signed in only the start of the message is compared, since the
    // reason after it depends on what could not be read. The number of calls is exact in each row.
    EXPECT_EQ(w.node.calls().size(), r.attempts) << r.name;
  }
}
