/*
 * Adds a sync-interval row for one library to the client's SQLite database. set_sync_interval
 * opens the file, prepares the insert, binds the id and runs it; the first step that fails is
 * reported with SQLite's message and ends the work without an exception of its own.
 */
#include "online/sync_interval.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "console/log.hpp"

namespace lacuret::file_synchronization {
namespace {
// The SELECT yields one row or none, so repeating the call adds no duplicate and still ends in
// SQLITE_DONE. Both uses of ?1 share one binding.
constexpr char insert_interval[] =
    "INSERT INTO RepoProperty(repo_id,key,value) SELECT ?1, 'sync-interval', '1'WHERE NOT EXISTS(SELECT 1 FROM "
    "RepoProperty WHERE repo_id = ?1 AND key = 'sync-interval')";
constexpr int busy_timeout_ms = 5000;

struct close_database {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct finalize_statement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

void report(const std::string& message) {
  log::error() << "Cannot set file synchronization interval " << message << std::endl;
}
}  // namespace

void set_sync_interval(const sync_config& config, const std::string& library_id) {
  const auto path = std::filesystem::path(config.data_dir) / "seafile-data" / "repo.db";
  sqlite3* raw = nullptr;
  // The client creates its database: opening must not leave an empty one behind.
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // Owned before the result is checked, since a failed open usually still gives a handle that must
  // be closed. When there is none, the message comes from the result code instead.
  std::unique_ptr<sqlite3, close_database> db(raw);
  if (opened != SQLITE_OK) return report(db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(opened));
  sqlite3_busy_timeout(db.get(), busy_timeout_ms);

  sqlite3_stmt* prepared = nullptr;
  if (sqlite3_prepare_v2(db.get(), insert_interval, -1, &prepared, nullptr) != SQLITE_OK)
    return report(sqlite3_errmsg(db.get()));
  // Declared after db so that it is finalized first: sqlite3_close refuses to close a connection
  // with an unfinalized statement.
  std::unique_ptr<sqlite3_stmt, finalize_statement> statement(prepared);
  // The id comes from the client's output: bound, never spliced into the text.
  if (sqlite3_bind_text(statement.get(), 1, library_id.data(), static_cast<int>(library_id.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_step(statement.get()) != SQLITE_DONE)
    report(sqlite3_errmsg(db.get()));
}
}  // namespace lacuret::file_synchronization
