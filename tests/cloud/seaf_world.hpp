#pragma once
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "qeb/file.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace kuzo_test {
// Rows of one query, each row's columns joined by "|".
inline std::vector<std::string> sqlite_rows(const std::filesystem::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int columns, char** values, char**) {
          std::string row;
          for (int i = 0; i < columns; ++i) row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
          static_cast<std::vector<std::string>*>(out)->push_back(row);
          return 0;
        },
        &rows, nullptr);
  }
  sqlite3_close(db);
  return rows;
}

// A private tool home with the fake Seafile client first on PATH, its calls recorded and its server state in a
// directory of its own. Daemons the fake started are ended when the world ends.
struct seaf_world {
  temp_dir root;
  std::filesystem::path tool_home = root.path() / "tool home+(x)";
  std::filesystem::path fake = root.path() / "fake";
  std::filesystem::path record = root.path() / "record.jsonl";
  scoped_env home{"HOME", (root.path() / "home").string()};
  scoped_env kuzo_home{"KUZO_HOME_DIR", tool_home.string()};
  scoped_env qvvk_home{"QVVK_HOME_DIR", std::nullopt};
  scoped_env tmp{"TMPDIR", root.path().string()};
  scoped_env record_file{"KUZO_RECORD_FILE", record.string()};
  scoped_env fake_dir{"KUZO_SEAF_FAKE_DIR", fake.string()};
  scoped_env lifetime{"KUZO_SEAF_DAEMON_LIFETIME", "120"};
  scoped_env path{"PATH", (std::filesystem::path(std::getenv("KUZO_SOURCE_DIR")) / "tests/standins/seafile").string() +
                              ":" + std::getenv("PATH")};

  seaf_world() {
    std::filesystem::create_directories(fake);
    std::filesystem::create_directories(root.path() / "home");
  }
  ~seaf_world() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tool_home, ignored))
      if (entry.path().filename() == "daemon.pid") {
        const pid_t pid = std::atoi(qeb::file::to_string(entry.path().string()).c_str());
        if (pid > 0) ::kill(pid, SIGTERM);
      }
  }

  void switches(const nlohmann::json& value) const { qeb::file::from_string((fake / "switches.json").string(), value.dump()); }
  void server(const nlohmann::json& value) const { qeb::file::from_string((fake / "server.json").string(), value.dump()); }
  void statuses(const nlohmann::json& value) const { qeb::file::from_string((fake / "status.json").string(), value.dump()); }

  // The recorded argument vectors (without the program), oldest first, optionally of one sub-command.
  std::vector<std::vector<std::string>> calls(const std::string& command = "") const {
    std::vector<std::vector<std::string>> found;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
      auto argv = nlohmann::json::parse(line).at("argv").get<std::vector<std::string>>();
      argv.erase(argv.begin());
      if (command.empty() || (!argv.empty() && argv.front() == command)) found.push_back(argv);
    }
    return found;
  }

  // The recorded calls of one sub-command, whole (argv, password, own_session), oldest first.
  std::vector<nlohmann::json> records(const std::string& command) const {
    std::vector<nlohmann::json> found;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);)
      if (auto call = nlohmann::json::parse(line); call["argv"].size() > 1 && call["argv"][1] == command)
        found.push_back(call);
    return found;
  }

  // The pid the fake recorded for a configuration directory's daemon, 0 when none.
  static pid_t daemon_of(const std::string& ccnet) {
    std::error_condition error;
    const std::string text = qeb::file::to_string(ccnet + "/daemon.pid", error);
    return error ? 0 : std::atoi(text.c_str());
  }
  // A running process; an unreaped zombie counts as ended.
  static bool alive(pid_t pid) {
    std::error_condition error;
    const std::string stat = qeb::file::to_string("/proc/" + std::to_string(pid) + "/stat", error);
    if (pid <= 0 || error) return false;
    const auto close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
  }

  // Waits (bounded) until the condition holds; the fake starts its daemon on a detached thread.
  template <class F>
  static bool eventually(F condition) {
    for (int i = 0; i < 500; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};
}  // namespace kuzo_test
