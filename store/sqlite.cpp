/*
 * Wraps a SQLite connection and its prepared statements, reporting errors as strings or result
 * codes. A Stmt that failed to prepare stays null, and its bind, step and reset then do nothing.
 * The column readers have no such check: they need a row from a successful step().
 */
#include "store/sqlite.h"

#include <sqlite3.h>

namespace sql {

std::string Db::open(const std::string& path) {
  close();
  // The static initialises the library once per process; a failure is remembered for later opens.
  static const int init = sqlite3_initialize();
  if (init != SQLITE_OK) return sqlite3_errstr(init);
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still leaves a handle that carries the message, so it is read before
    // close() drops it.
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    close();
    return msg;
  }
  sqlite3_extended_result_codes(db_, 1);
  // A second copy of the host (a hand-over in progress) may hold the write lock briefly.
  sqlite3_busy_timeout(db_, 5000);
  return {};
}

void Db::close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

std::string Db::exec(const char* text) {
  char* err = nullptr;
  if (sqlite3_exec(db_, text, nullptr, nullptr, &err) == SQLITE_OK) return {};
  std::string msg = err ? err : sqlite3_errmsg(db_);
  sqlite3_free(err);
  return msg;
}

int Db::errcode() const { return db_ ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE; }
std::string Db::errmsg() const { return db_ ? sqlite3_errmsg(db_) : "no database"; }

Stmt::Stmt(Db& db, const char* text) {
  rc_ = sqlite3_prepare_v2(db.get(), text, -1, &st_, nullptr);
  if (rc_ != SQLITE_OK) st_ = nullptr;
}

Stmt::~Stmt() {
  if (st_) sqlite3_finalize(st_);
}

Stmt& Stmt::bind(int i, std::string_view text) {
  if (st_) sqlite3_bind_text64(st_, i, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  return *this;
}
Stmt& Stmt::bind(int i, int64_t v) {
  if (st_) sqlite3_bind_int64(st_, i, v);
  return *this;
}
Stmt& Stmt::bindNull(int i) {
  if (st_) sqlite3_bind_null(st_, i);
  return *this;
}

bool Stmt::step() {
  if (!st_) return false;
  rc_ = sqlite3_step(st_);
  return rc_ == SQLITE_ROW;
}

void Stmt::reset() {
  if (!st_) return;
  // Resetting alone keeps the bindings, which may point to text the caller is about to free.
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

bool Stmt::isNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
int64_t Stmt::integer(int col) const { return sqlite3_column_int64(st_, col); }
std::string_view Stmt::text(int col) const {
  const unsigned char* p = sqlite3_column_text(st_, col);
  if (!p) return {};
  // The view points into SQLite's memory and ends with the next step, reset or destruction of the
  // statement.
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(st_, col)));
}

}  // namespace sql
