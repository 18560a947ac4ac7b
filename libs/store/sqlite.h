#pragma once
// Thin RAII over SQLite's C API: a connection, and statements that are
// prepared once and always take their values through bound parameters.

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pivra::store::sqlite {

struct DbError {
  std::string text;
  // SQLite's extended result code; 0 for the store's own refusals.
  int code = 0;
  // For a full disk: the bytes free on it then.
  std::uint64_t available = 0;

  bool disk_full() const { return (code & 0xFF) == SQLITE_FULL; }

  const std::string& message() const { return text; }
};

class Db {
 public:
  Db() = default;
  Db(Db&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Db& operator=(Db&& o) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  // `path` is a file path, or a "file:" URI with SQLITE_OPEN_URI in `flags`.
  static std::expected<Db, DbError> open(const std::string& path, int flags);

  // Runs statements that take no parameters (schema, pragmas, transactions).
  std::expected<void, DbError> exec(const char* sql);
  void busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }
  sqlite3* get() const { return db_; }
  std::string last_error() const;

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Stmt {
 public:
  Stmt() = default;
  Stmt(Stmt&& o) noexcept : stmt_(o.stmt_), db_(o.db_) { o.stmt_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  static std::expected<Stmt, DbError> prepare(const Db& db, std::string_view sql);

  // Parameters count from 1, as in "?1".
  Stmt& bind(int i, std::int64_t v);
  Stmt& bind(int i, double v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind_null(int i);
  template <class T>
  Stmt& bind(int i, const std::optional<T>& v) {
    return v ? bind(i, *v) : bind_null(i);
  }

  // Runs to completion a statement that returns no rows, then resets it.
  std::expected<void, DbError> run();
  // One step: true for a row, false when done; an error otherwise.
  std::expected<bool, DbError> step();
  void reset();

  bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  int type(int col) const { return sqlite3_column_type(stmt_, col); }
  std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  double real(int col) const { return sqlite3_column_double(stmt_, col); }
  std::string_view text(int col) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

// Runs a query and hands every row to `row`; a row whose columns lack the
// needed types is for `row` to skip. A failed prepare gives no rows; a
// stepping error ends the rows and keeps those read so far.
template <class Row>
void for_each_row(const Db& db, std::string_view sql, Row&& row) {
  auto stmt = Stmt::prepare(db, sql);
  if (!stmt) return;
  for (;;) {
    auto more = stmt->step();
    if (!more || !*more) return;
    row(*stmt);
  }
}

// "file:" URI of a database path: "%", "?", "#" and spaces escaped, so that
// folder names holding them can neither break the path nor add parameters.
std::string file_uri(std::string_view path, std::string_view query);

}  // namespace pivra::store::sqlite
