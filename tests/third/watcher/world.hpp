#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/third/watcher/recorder.hpp"
#include "third/watcher/file_watcher.hpp"

namespace watcher_test {
namespace fs = std::filesystem;

inline void touch(const std::string& path) {
  std::ofstream out(path, std::ios::app);
  out << "x\n";
}

// One isolated temporary tree: root/ is watched, outside/ is on the same file system but not watched.
struct world {
  kuzo_test::temp_dir tmp;
  std::string base = fs::canonical(tmp.path()).string();
  kuzo_test::scoped_env home{"HOME", base + "/home"};
  kuzo_test::scoped_env kuzo_home{"KUZO_HOME_DIR", base + "/home/.kuzo"};
  kuzo_test::scoped_env tmpdir{"TMPDIR", base + "/tmp"};
  std::string root = base + "/root/";
  std::string outside = base + "/outside/";
  recorder rec;
  std::unique_ptr<efsw::FileWatcher> fw;
  int sentinels = 0;

  world() {
    fs::create_directories(root);
    fs::create_directories(outside);
    fs::create_directories(base + "/tmp");
  }
  ~world() { fw.reset(); }

  void mkdirs(const std::string& path) { fs::create_directories(path); }

  // Watches root recursively with the requested backend.
  void start(bool generic = false) {
    fw = std::make_unique<efsw::FileWatcher>(generic);
    ASSERT_EQ(fw->isGeneric(), generic);
    ASSERT_GT(fw->addWatch(root, &rec, true), 0) << efsw::Errors::Log::getLastErrorLog();
    fw->watch();
  }

  // Two sentinel round trips: whatever the watcher queued before them has been delivered.
  void flush(std::chrono::milliseconds cap = std::chrono::seconds(60)) {
    for (int i = 0; i < 2; ++i) {
      const std::string name = ".sentinel" + std::to_string(sentinels++);
      touch(root + name);
      ASSERT_TRUE(rec.wait_for([&](const events_t& e) { return has(e, efsw::Actions::Add, root, name); }, cap))
          << "sentinel " << name << " never reported";
    }
  }

  bool wait(efsw::Actions::Action action, const std::string& dir, const std::string& file) {
    return rec.wait_for([&](const events_t& e) { return has(e, action, dir, file); });
  }

  // Touches a file inside a directory until some change under it is reported (its watch may lag, for up to a
  // minute on a busy machine).
  bool touch_until_seen(const std::string& dir) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      touch(dir + "probe");
      if (rec.wait_for([&](const events_t& e) { return has(e, efsw::Actions::Modified, dir, "probe"); },
                       std::chrono::milliseconds(300)))
        return true;
    }
    return false;
  }
};
}  // namespace watcher_test
