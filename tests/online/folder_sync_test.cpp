/*
 * Runs the start of a folder synchronization, and the two calls that also wait for its end,
 * against a fake client that records its calls. A sync_world prepares the vault and short waits; a
 * test then sets the client's switches, server libraries or statuses, starts the synchronization,
 * and compares the recorded commands, messages and results. The daemon has to answer its status
 * check before the server's libraries are listed, and a library is created only if none has the
 * wanted name. The waits are global state, so each world puts them back when it ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "cloud/seaf_client.hpp"
#include "console/log.hpp"
#include "console/symbols.hpp"
#include "online/folder_sync.hpp"
#include "tests/cloud/cloud_fixture.hpp"
#include "tests/cloud/seaf_world.hpp"
#include "tests/cloud/stored_vault.hpp"

namespace fs_sync = lacuret::file_synchronization;
using kuzo_test::seaf_world;
using words = std::vector<std::string>;

namespace {
// The fake client and a vault whose storage password holds a blank; waits shortened for the scope.
struct sync_world : seaf_world {
  // The blank in the path shows whether the folder reaches the client as one word.
  std::filesystem::path project = root.path() / "my project";
  // Member initializers run before the constructor's body, so this holds the waits as they were
  // before the body shortens them.
  fs_sync::detail::sync_timing saved = fs_sync::detail::timing();

  sync_world() {
    // The entry "me" supplies the user, password and server of the expected commands; the git
    // entry must not be picked in its place.
    kuzo_test::write_stored_vault(tool_home, {{"git", "t", "https://github.com", 0}, {"me", "p w", "https://files.example", 1}});
    fs_sync::detail::timing() = {std::chrono::milliseconds(20), std::chrono::milliseconds(1)};
  }
  ~sync_world() { fs_sync::detail::timing() = saved; }

  fs_sync::sync_config config() const { return fs_sync::create_sync_config(project, "lib"); }

  size_t interval_rows() const {
    return kuzo_test::sqlite_rows(std::filesystem::path(config().data_dir) / "seafile-data" / "repo.db",
                                  "select repo_id from RepoProperty where key='sync-interval'")
        .size();
  }

  // What the named step of start_folder_sync raised, or "" when it succeeded.
  std::string failure_of_start() const {
    // Turning the exception into its text lets a test compare success and failure with one string
    // comparison.
    try {
      fs_sync::start_folder_sync(config());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

// Counts the calls of command after the first call of from and before the next call of to; neither
// boundary call is counted. An empty from starts at the first call, and without a to the count
// runs to the end. For status, status, list-remote, counting status from "" to list-remote gives
// 2.
size_t count_between(const std::vector<words>& calls, const std::string& command, const std::string& from,
                     const std::string& to) {
  size_t count = 0;
  bool inside = from.empty();
  for (const auto& call : calls) {
    if (!inside && call.front() == from) inside = true;
    else if (inside && call.front() == to) break;
    else if (inside && call.front() == command) ++count;
  }
  return count;
}
}  // namespace

TEST(FileSync, FirstRunCreatesAndSyncsTheLibraryAndASecondRunOnlyChecks) {
  sync_world world;
  const auto config = world.config();
  EXPECT_EQ(world.failure_of_start(), "");
  EXPECT_EQ(world.failure_of_start(), "");

  const words connection = {"-s", "https://files.example", "-u", "me"};
  // Puts the connection words between command and tail, the order in which the client is expected
  // to get them. The command is taken by value, so it can be extended in place.
  auto with = [&](words command, const words& tail = {}) {
    command.insert(command.end(), connection.begin(), connection.end());
    command.insert(command.end(), tail.begin(), tail.end());
    return command;
  };
  EXPECT_EQ(world.calls("init").size(), 1u);
  EXPECT_EQ(world.calls("start").size(), 1u);  // the second run finds the daemon running
  EXPECT_EQ(world.calls("create"), (std::vector<words>{with({"create", "-n", "lib", "-c", config.ccnet_dir})}));
  const auto listed = world.calls("list-remote");
  // Two starts list the server's libraries twice, but the second finds the library set up and
  // neither creates nor syncs it again.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], with({"list-remote", "-c", config.ccnet_dir}, {"--json"}));
  const std::string id = "00000001-0000-4000-8000-000000000001";
  EXPECT_EQ(world.calls("sync"), (std::vector<words>{with({"sync", "-l", id, "-c", config.ccnet_dir},
                                                          {"-d", world.project.string()})}));
  EXPECT_EQ(world.calls("config")[0], (words{"config", "-c", config.ccnet_dir, "-k", "disable_verify_certificate",
                                             "-v", "true"}));
  EXPECT_TRUE(std::filesystem::is_directory(world.project));
  // One row after two starts: the second did not add the interval again.
  EXPECT_EQ(world.interval_rows(), 1u);

  // The password reached each login on its standard input, asked for by the client in a session without a
  // terminal; it is no word of any command.
  for (const std::string command : {"list-remote", "create", "sync"}) {
    for (const auto& call : world.records(command)) {
      EXPECT_EQ(call["password"], "p w") << call;
      EXPECT_EQ(call["own_session"], true) << call;
    }
  }
  // Searches inside each word, so a password joined to an option would be found as well.
  for (const auto& call : world.calls())
    for (const auto& word : call) EXPECT_EQ(word.find("p w"), std::string::npos) << word;
}

TEST(FileSync, AServerLibraryOfThatExactNameIsReused) {
  sync_world world;
  // "lib2" comes first and begins with the wanted name, so a match by prefix would pick "other".
  world.server({{{"id", "other"}, {"name", "lib2"}}, {{"id", "mine"}, {"name", "lib"}}});
  EXPECT_EQ(world.failure_of_start(), "");
  EXPECT_TRUE(world.calls("create").empty());
  ASSERT_EQ(world.calls("sync").size(), 1u);
  // The words are sync, -l, id, so index 2 is the library's id.
  EXPECT_EQ(world.calls("sync")[0][2], "mine");
}

TEST(FileSync, DaemonChecksBackOffSixTimesAtMost) {
  {
    sync_world world;
    world.switches({{"status_ok_from_call", 5}});  // the first check and three re-checks fail
    EXPECT_EQ(world.failure_of_start(), "");
    // Four failed checks and the fifth that succeeds, all before the libraries are listed.
    EXPECT_EQ(count_between(world.calls(), "status", "", "list-remote"), 5u);
  }
  {
    sync_world world;
    fs_sync::detail::timing().daemon_backoff_base = std::chrono::milliseconds(1);
    world.switches({{"never_start", true}});
    EXPECT_EQ(world.failure_of_start(),
              "Failed to start the file synchronization daemon. Please contact the kuzo support");
    // The first check plus six repeats makes seven; after that the start gives up.
    EXPECT_EQ(world.calls("status").size(), 7u);
    EXPECT_TRUE(world.calls("list-remote").empty());
  }
}

TEST(FileSync, ClientFailuresEndTheStartWithTheirMessage) {
  const std::string create_failed =
      "Could not create the file synchronization library on the server. Please contact the kuzo support.";
  struct row {
    nlohmann::json switches;
    std::string error;
  };
  // A create that prints only white space has given no id and ends with the same message as one
  // with a failing status.
  const std::vector<row> rows = {
      {{{"create_status", 1}}, create_failed},
      {{{"create_output", " \n"}}, create_failed},
      {{{"sync_status", 1}},
       "File synchronization library could not be created remotely. Please contact the kuzo support."},
  };
  for (const auto& r : rows) {
    // A new world for each row keeps the switches of one row from acting on the next.
    sync_world world;
    world.switches(r.switches);
    EXPECT_EQ(world.failure_of_start(), r.error) << r.switches;
  }
  sync_world world;
  // The id is taken whole even when no line end follows it.
  world.switches({{"create_output", "id-without-line-end"}});
  EXPECT_EQ(world.failure_of_start(), "");
  EXPECT_EQ(world.calls("sync")[0][2], "id-without-line-end");
}

TEST(FileSync, NoStorageCredentialRunsNothing) {
  sync_world world;
  // Replaces the vault written by the constructor, leaving only the git entry, which does not
  // count as a storage credential.
  kuzo_test::write_stored_vault(world.tool_home, {{"git", "t", "", 0}});
  EXPECT_EQ(world.failure_of_start(),
            "There are no storage identification data in your kuzo vault. Possibly you didn't subscribe to the "
            "kuzo online storage capabilities.");
  // The credential is looked up before the client is first run, so not even init is recorded.
  EXPECT_TRUE(world.calls().empty());
}

TEST(FileSync, WaitingShowsProgressUntilSynchronized) {
  sync_world world;
  // Set before the start, so that the first progress pass already sees a running download.
  world.statuses({{"lib", {"downloading", "50%"}}});
  // The client reports progress for a few passes, then the library synchronized.
  std::atomic<bool> stop{false};
  // Changes the status only after twelve status calls, which leaves passes that show the download.
  // The stop flag ends the loop if the start returns earlier; without it join would wait forever.
  std::thread client([&] {
    while (!stop && world.calls("status").size() < 12) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    world.statuses({{"lib", {"synchronized", ""}}});
  });
  int result = 1;
  std::string out;
  {
    kuzo_test::captured_stdout captured;
    result = fs_sync::start_folder_sync_and_log_until_complete(world.project, "lib");
    out = captured.text();
  }
  stop = true;
  client.join();
  EXPECT_EQ(result, 0);
  // "downloading 50%" has 15 characters and gets five blanks to reach 20; "synchronized" has 12
  // and gets three to reach 15.
  EXPECT_NE(out.find(" downloading 50%     "), std::string::npos) << out;   // padded to 20 on the first pass
  EXPECT_NE(out.find(" synchronized   "), std::string::npos) << out;       // padded to the previous pass's 15
  EXPECT_NE(out.find(" [ok] all files transferred. "), std::string::npos) << out;
}

TEST(FileSync, ClientErrorEndsBothWaitsWithMinusOne) {
  {
    sync_world world;
    world.statuses({{"lib", {"error", ""}}});
    kuzo_test::captured_stdout captured;
    EXPECT_EQ(fs_sync::start_folder_sync_and_log_until_complete(world.project, "lib"), -1);
    EXPECT_NE(captured.text().find(" [err] transfer lib"), std::string::npos) << captured.text();
  }
  {
    sync_world world;
    world.statuses({{"lib", {"error", ""}}});
    // This variant reports the error on standard error, the logging one on standard output.
    // Comparing the whole text also shows that nothing else was written there.
    testing::internal::CaptureStderr();
    EXPECT_EQ(fs_sync::start_folder_sync_and_wait_until_complete(world.project, "lib"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(lacuret::console_symbols::dot()) + " [err] transfer lib\n");
  }
  {
    sync_world world;
    EXPECT_EQ(fs_sync::start_folder_sync_and_wait_until_complete(world.project, "lib"), 0);
  }
}

TEST(FileSync, TheClientsPasswordPromptIsKeptFromTheUserAndItsErrorsAreNot) {
  // What the client writes while it reads the password from a standard input that is no terminal.
  const std::string asked =
      "/usr/lib/python3.11/getpass.py:91: GetPassWarning: Can not control echo on the terminal.\n"
      "  passwd = fallback_getpass(prompt, stream)\n"
      "Warning: Password input may be echoed.\n"
      "Enter password for user me : \n";
  const std::string failed = "Traceback (most recent call last):\n  File \"/usr/bin/seaf-cli\", line 1023\n"
                             "urllib.error.URLError: <urlopen error [Errno 111] Connection refused>\n";
  struct row {
    std::string err, kept;
  };
  // Only the echo warning and the prompt for the given user are cut; the rest must stay unchanged.
  // In the third row the error follows the prompt on the same line, so removing whole lines would
  // lose it.
  const std::vector<row> rows = {
      {asked, ""},
      {asked + failed, failed},
      {"Enter password for user me : Traceback (most recent call last):\n", "Traceback (most recent call last):\n"},
      {"Enter password for user other : \n", "Enter password for user other : \n"},  // not the prompt for "me"
      {failed, failed},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(fs_sync::without_password_prompt(r.err, "me"), r.kept) << r.err;
}
