/*
 * Checks the wrapper around the file synchronisation client: naming and creating its directories,
 * running its daemon, reading its status lines and writing the sync interval to its database. A
 * seaf_world supplies the tool home and records the client's calls. Every operation takes a
 * sync_config, so create_sync_config comes first; the client must be initialised before an
 * interval can be stored. Daemons start and stop in the background, so their state is polled and
 * not checked once.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cloud/seaf_client.hpp"
#include "cloud/seaf_status.hpp"
#include "cloud/sync_config.hpp"
#include "console/log.hpp"
#include "online/sync_interval.hpp"
#include "tests/cloud/cloud_fixture.hpp"
#include "tests/cloud/seaf_world.hpp"

namespace fs_sync = lacuret::file_synchronization;
using kuzo_test::seaf_world;

TEST(FileSync, NamesAndDirectoriesFollowTheToolHome) {
  seaf_world world;
  const std::string name = fs_sync::compute_invariant_library_name("/work/project");
  // regex_match needs the whole name to fit, so exactly eight lower-case hex digits. The name must
  // be repeatable for a path, or a later run would look in another directory.
  EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{8}"))) << name;
  EXPECT_EQ(fs_sync::compute_invariant_library_name("/work/project"), name);
  EXPECT_NE(fs_sync::compute_invariant_library_name("/work/project2"), name);

  // An empty library name asks for the computed one, while a given name such as "given" is used as
  // it is.
  const fs_sync::sync_config config = fs_sync::create_sync_config("/work/project", "");
  EXPECT_EQ(config.library_name, name);
  EXPECT_EQ(config.project_path, "/work/project");
  EXPECT_EQ(config.ccnet_dir, (world.tool_home / ".file_sync" / name / ".ccnet").string());
  EXPECT_EQ(config.data_dir, (world.tool_home / ".file_sync" / name / ".shared_lib").string());
  EXPECT_TRUE(std::filesystem::is_directory(config.data_dir));
  EXPECT_FALSE(std::filesystem::exists(config.ccnet_dir));  // the client's "init" makes it
  EXPECT_EQ(fs_sync::create_sync_config("/work/project", "given").library_name, "given");
}

TEST(FileSync, ClientIsInitialisedOnceAndItsDaemonStartedAndStopped) {
  seaf_world world;
  const auto config = fs_sync::create_sync_config(world.root.path() / "my project", "lib");
  EXPECT_FALSE(fs_sync::seaf_daemon_is_running(config));
  EXPECT_EQ(fs_sync::init_client(config), 0);
  // The second call reports success as well, but must not run the client's "init" again; the
  // recorded calls below must hold just one.
  EXPECT_EQ(fs_sync::init_client(config), 0);
  fs_sync::start_client(config);
  EXPECT_TRUE(seaf_world::eventually([&] { return fs_sync::seaf_daemon_is_running(config); }));
  EXPECT_EQ(fs_sync::stop_client(config), 0);
  EXPECT_TRUE(seaf_world::eventually([&] { return !fs_sync::seaf_daemon_is_running(config); }));

  const auto init = world.calls("init");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0], (std::vector<std::string>{"init", "-c", config.ccnet_dir, "-d", config.data_dir}));
  EXPECT_EQ(world.calls("start")[0], (std::vector<std::string>{"start", "-c", config.ccnet_dir}));
  EXPECT_EQ(world.calls("status")[0], (std::vector<std::string>{"status", "-c", config.ccnet_dir}));
}

TEST(FileSync, KillingOneDaemonLeavesTheOthers) {
  seaf_world world;  // its tool home holds a blank, "+" and "(": all literal in the pattern
  const auto first = fs_sync::create_sync_config("/p1", "lib");
  const auto second = fs_sync::create_sync_config("/p2", "lib2");
  const auto prefix = fs_sync::create_sync_config("/p3", "li");  // its path is a prefix of the others'
  for (const auto* config : {&first, &second, &prefix}) fs_sync::start_client(*config);
  // The ids are taken once, while all three daemons are alive. The later checks then ask about
  // these very processes and not about whatever the directories show after the kill.
  pid_t pids[3];
  ASSERT_TRUE(seaf_world::eventually([&] {
    pids[0] = seaf_world::daemon_of(first.ccnet_dir);
    pids[1] = seaf_world::daemon_of(second.ccnet_dir);
    pids[2] = seaf_world::daemon_of(prefix.ccnet_dir);
    return seaf_world::alive(pids[0]) && seaf_world::alive(pids[1]) && seaf_world::alive(pids[2]);
  }));
  // The path of "li" must not be matched as the beginning of the paths of "lib" and "lib2", or
  // their daemons would end too.
  EXPECT_EQ(fs_sync::kill_seafile(prefix), 0);
  EXPECT_TRUE(seaf_world::eventually([&] { return !seaf_world::alive(pids[2]); }));
  EXPECT_TRUE(seaf_world::alive(pids[0]));
  EXPECT_TRUE(seaf_world::alive(pids[1]));
  EXPECT_EQ(fs_sync::kill_seafile(prefix), 1);  // nothing left to kill
}

TEST(FileSync, StatusLinesAreReadForTheLibrary) {
  // Holds 47 blanks: together with the three letters of "lib" they fill a column of 50.
  const std::string pad50 = std::string(50 - 3, ' ');
  struct row {
    std::string output, status, progress;
  };
  // The first line that starts with the library's name counts, so the heading is passed over. The
  // word after the name is the status, and what follows the next separator is the progress, as in
  // "downloading" and "12.5%". If no line starts with the name, even in empty output, the status
  // is "unknown status".
  const std::vector<row> rows = {
      {"# Name\tStatus\tProgress\nlib" + pad50 + "\tsynchronized        \t\n", "synchronized", ""},
      {"lib" + pad50 + "\tdownloading         \t12.5%\n", "downloading", "12.5%"},
      {"lib " + std::string("synchronized "), "synchronized", ""},  // no line end, nothing after the blank
      {"library-long\tcommitting  \t\nlib\tsynchronized \t\n", "committing", ""},  // the prefix test takes it
      {"other\tsynchronized \t\n", "unknown status", ""},
      {"", "unknown status", ""},
      {"lib\terror \t\n", "error", ""},
  };
  for (const auto& r : rows) {
    const fs_sync::seaf_status status = fs_sync::read_status(r.output, "lib");
    EXPECT_EQ(status.lib_name, "lib");
    EXPECT_EQ(status.status, r.status) << r.output;
    EXPECT_EQ(status.progress, r.progress) << r.output;
  }
  // These lines start with the name and so are not passed over, but they do not have the expected
  // form. The first lacks a separator after the status word, which the accepted "lib synchronized
  // " has; the second has a "!" in that word.
  for (const std::string& malformed : std::vector<std::string>{"lib\tsynchronized", "lib\tsynced!\t\n", "lib:x y z\n"}) {
    try {
      fs_sync::read_status(malformed, "lib");
      ADD_FAILURE() << malformed;
    } catch (const std::runtime_error& e) {
      // The message quotes only the line, without its line end. If there is none, find gives npos
      // and substr keeps the whole text.
      const std::string line = malformed.substr(0, malformed.find('\n'));
      EXPECT_EQ(e.what(), "File synchronization status for library lib has unexpected format: " + line);
    }
  }
}

TEST(FileSync, SynchronisedOnlyWhenTheClientSaysSo) {
  seaf_world world;
  const auto config = fs_sync::create_sync_config("/p", "lib");
  EXPECT_FALSE(fs_sync::is_synchronized(config));  // no daemon: the status command fails, its output is empty
  world.switches({{"status_ok_from_call", 1}, {"status_output", "lib\tsynchronized\t\n"}});
  EXPECT_TRUE(fs_sync::is_synchronized(config));
  // The same unreadable output is treated in two ways: is_synchronized answers false, so a caller
  // that waits can ask again, while get_status passes the error on.
  world.switches({{"status_ok_from_call", 1}, {"status_output", "lib\tbroken!\n"}});
  EXPECT_FALSE(fs_sync::is_synchronized(config));
  EXPECT_THROW(fs_sync::get_status(config), std::runtime_error);
}

TEST(FileSync, SyncIntervalIsSetOnceAndTheIdIsNeverPartOfTheStatement) {
  seaf_world world;
  const auto config = fs_sync::create_sync_config("/p", "lib");
  // The interval goes into the client's own database, which is there only after the
  // initialisation.
  fs_sync::init_client(config);
  const auto db = std::filesystem::path(config.data_dir) / "seafile-data" / "repo.db";
  // Pasted into the SQL text, the quote in this id would end the string literal and the rest would
  // run as a statement. Passed as a value, it must come back from the table unchanged.
  const std::string quoted = "id'); DROP TABLE RepoProperty; --";
  // Setting the interval again must not add a row: after two rounds there is still one per id.
  for (int run = 0; run < 2; ++run) {
    fs_sync::set_sync_interval(config, "abc");
    fs_sync::set_sync_interval(config, quoted);
  }
  EXPECT_EQ(kuzo_test::sqlite_rows(db, "select repo_id, key, value from RepoProperty order by repo_id"),
            (std::vector<std::string>{"abc|sync-interval|1", quoted + "|sync-interval|1"}));
}

TEST(FileSync, MissingClientDatabaseIsReportedAndNotCreated) {
  seaf_world world;
  const auto config = fs_sync::create_sync_config("/p", "lib");
  kuzo_test::captured_stdout out;
  // No init_client ran, so there is no database. The call must print a message and return, not
  // throw.
  fs_sync::set_sync_interval(config, "abc");
  EXPECT_NE(out.text().find("Cannot set file synchronization interval "), std::string::npos) << out.text();
  // SQLite creates a missing file when it opens one with its default flags, so the absence has to
  // be checked explicitly.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(config.data_dir) / "seafile-data" / "repo.db"));
}
