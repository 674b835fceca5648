/*
 * Gives a library a sync interval of 1 by writing straight into the client's own SQLite database.
 * The first call loads the SQLite library and binds the needed functions into a table, through
 * which the later calls and the two deleters go. set_sync_interval then opens the database,
 * prepares one statement, binds the library id and runs it. SQLite failures along the way are
 * logged and end the attempt without an exception.
 */
#include "cloud/sync_interval.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "console/log.hpp"
#include "qeb/shared_library.hpp"

namespace lacuret::file_synchronization {
namespace {
// Adds the row only when the library has no interval yet, so repeated calls add nothing and a
// value already there is kept. ?1 appears twice but is one parameter, bound once.
constexpr char insert_interval[] =
    "INSERT INTO RepoProperty(repo_id,key,value) SELECT ?1, 'sync-interval', '1'WHERE NOT EXISTS(SELECT 1 FROM "
    "RepoProperty WHERE repo_id = ?1 AND key = 'sync-interval')";
// Five seconds of retrying while another connection, such as the running client's, holds a lock.
constexpr int busy_timeout_ms = 5000;

// SQLite is loaded when the interval is first set rather than by every command at start-up: only a
// synchronisation needs it.
struct sqlite_library {
  // The types are taken from the header's declarations, so a pointer cannot drift from the
  // signature it is called with.
  decltype(&::sqlite3_open_v2) open_v2;
  decltype(&::sqlite3_close) close;
  decltype(&::sqlite3_errmsg) errmsg;
  decltype(&::sqlite3_errstr) errstr;
  decltype(&::sqlite3_busy_timeout) busy_timeout;
  decltype(&::sqlite3_prepare_v2) prepare_v2;
  decltype(&::sqlite3_bind_text) bind_text;
  decltype(&::sqlite3_step) step;
  decltype(&::sqlite3_finalize) finalize;
};

const sqlite_library& sqlite() {
  // The static is set once, even with several threads calling. If loading raises, it stays unset
  // and the next call tries again.
  static const sqlite_library loaded = [] {
    namespace so = qeb::shared_library;
    const std::string what = "libsqlite3";
    void* library = so::open("libsqlite3.so.0", what);
    sqlite_library l{};
    so::bind(library, "sqlite3_open_v2", l.open_v2, what);
    so::bind(library, "sqlite3_close", l.close, what);
    so::bind(library, "sqlite3_errmsg", l.errmsg, what);
    so::bind(library, "sqlite3_errstr", l.errstr, what);
    so::bind(library, "sqlite3_busy_timeout", l.busy_timeout, what);
    so::bind(library, "sqlite3_prepare_v2", l.prepare_v2, what);
    so::bind(library, "sqlite3_bind_text", l.bind_text, what);
    so::bind(library, "sqlite3_step", l.step, what);
    so::bind(library, "sqlite3_finalize", l.finalize, what);
    return l;
  }();
  return loaded;
}

// Reached only with a non-null handle, as unique_ptr skips its deleter for null. By then sqlite()
// has succeeded, so it just returns the table.
struct close_database {
  void operator()(sqlite3* db) const { sqlite().close(db); }
};
struct finalize_statement {
  void operator()(sqlite3_stmt* statement) const { sqlite().finalize(statement); }
};

void report(const std::string& message) {
  log::error() << "Cannot set file synchronization interval " << message << std::endl;
}
}  // namespace

void set_sync_interval(const sync_config& config, const std::string& library_id) {
  const auto path = std::filesystem::path(config.data_dir) / "seafile-data" / "repo.db";
  const sqlite_library* loaded = nullptr;
  try {
    loaded = &sqlite();
  } catch (const std::runtime_error& error) {
    return report(error.what());
  }
  const auto& db_api = *loaded;
  sqlite3* raw = nullptr;
  // The client creates its database: opening must not leave an empty one behind.
  const int opened = db_api.open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // Takes ownership before the result is checked, since SQLite usually hands out a handle even
  // when opening fails, and that handle must be closed too.
  std::unique_ptr<sqlite3, close_database> db(raw);
  // Without a handle there is no message to ask for, so the text is derived from the result code.
  if (opened != SQLITE_OK) return report(db ? db_api.errmsg(db.get()) : db_api.errstr(opened));
  db_api.busy_timeout(db.get(), busy_timeout_ms);

  sqlite3_stmt* prepared = nullptr;
  if (db_api.prepare_v2(db.get(), insert_interval, -1, &prepared, nullptr) != SQLITE_OK)
    return report(db_api.errmsg(db.get()));
  // Declared after db and therefore destroyed before it: sqlite3_close refuses to close a
  // connection that still has an unfinalized statement.
  std::unique_ptr<sqlite3_stmt, finalize_statement> statement(prepared);
  // The id comes from the client's output: bound, never spliced into the text.
  if (db_api.bind_text(statement.get(), 1, library_id.data(), static_cast<int>(library_id.size()),
                       SQLITE_TRANSIENT) != SQLITE_OK ||
      db_api.step(statement.get()) != SQLITE_DONE)
    report(db_api.errmsg(db.get()));
}
}  // namespace lacuret::file_synchronization
