#include "store/sqlite.h"

#include <filesystem>
#include <utility>

#include "capture/disk_space.h"

namespace pivra::store::sqlite {

namespace {

// The connection's last error, with its code; for a full disk, the room left where its file lies.
DbError error_of(sqlite3* db, std::string text) {
  DbError e{std::move(text), db ? sqlite3_extended_errcode(db) : 0};
  if (e.disk_full()) {
    const char* file = sqlite3_db_filename(db, "main");
    if (file != nullptr && *file != '\0') {
      if (auto free = capture::sys::free_disk_space(std::filesystem::path(file).parent_path().native())) e.available = *free;
    }
  }
  return e;
}

}  // namespace

Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
  }
  return *this;
}

Db::~Db() {
  if (db_) sqlite3_close_v2(db_);
}

std::expected<Db, DbError> Db::open(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    return std::unexpected(DbError{std::move(msg), rc});
  }
  sqlite3_extended_result_codes(raw, 1);
  return db;
}

std::expected<void, DbError> Db::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : last_error();
    sqlite3_free(err);
    return std::unexpected(error_of(db_, std::move(msg)));
  }
  return {};
}

std::string Db::last_error() const { return db_ ? sqlite3_errmsg(db_) : "no database"; }

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = std::exchange(o.stmt_, nullptr);
    db_ = o.db_;
  }
  return *this;
}

Stmt::~Stmt() {
  if (stmt_) sqlite3_finalize(stmt_);
}

std::expected<Stmt, DbError> Stmt::prepare(const Db& db, std::string_view sql) {
  Stmt s;
  s.db_ = db.get();
  if (sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &s.stmt_, nullptr) !=
      SQLITE_OK)
    return std::unexpected(error_of(db.get(), db.last_error()));
  return s;
}

Stmt& Stmt::bind(int i, std::int64_t v) {
  sqlite3_bind_int64(stmt_, i, v);
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  sqlite3_bind_double(stmt_, i, v);
  return *this;
}
Stmt& Stmt::bind(int i, std::string_view v) {
  sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::bind_null(int i) {
  sqlite3_bind_null(stmt_, i);
  return *this;
}

std::expected<void, DbError> Stmt::run() {
  int rc;
  while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    DbError e = error_of(db_, sqlite3_errmsg(db_));
    reset();
    return std::unexpected(std::move(e));
  }
  reset();
  return {};
}

std::expected<bool, DbError> Stmt::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_of(db_, sqlite3_errmsg(db_)));
}

void Stmt::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string_view Stmt::text(int col) const {
  const auto* p = sqlite3_column_text(stmt_, col);
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
}

std::string file_uri(std::string_view path, std::string_view query) {
  std::string uri = "file:";
  uri.reserve(path.size() + query.size() + 8);
  // "file://x" would name a host: an empty authority keeps "//x" a path.
  if (path.starts_with("//")) uri += "//";
  for (char c : path) {
    switch (c) {
      case '%': uri += "%25"; break;
      case '?': uri += "%3F"; break;
      case '#': uri += "%23"; break;
      case ' ': uri += "%20"; break;
      default: uri += c;
    }
  }
  uri += query;
  return uri;
}

}  // namespace pivra::store::sqlite
