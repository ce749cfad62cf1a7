#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// The few SQLite calls the store makes, each handle owned by one object.
namespace sql {

class Db {
 public:
  Db() = default;
  ~Db() { close(); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Opens (creating when missing) the database file; empty on success.
  std::string open(const std::string& path);
  void close();
  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* get() const { return db_; }

  // Runs statements without results; empty on success, else SQLite's message.
  std::string exec(const char* sql);
  // The extended result code of the last failed call.
  int errcode() const;
  std::string errmsg() const;

 private:
  sqlite3* db_ = nullptr;
};

class Stmt {
 public:
  Stmt(Db& db, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return st_ != nullptr; }

  // Parameters count from 1. Text is bound without a copy: it must outlive step().
  Stmt& bind(int i, std::string_view text);
  Stmt& bind(int i, int64_t v);
  Stmt& bindNull(int i);
  // True while a row is there; false when done or on failure (then rc() says which).
  bool step();
  int rc() const { return rc_; }
  void reset();

  bool isNull(int col) const;
  int64_t integer(int col) const;
  std::string_view text(int col) const;

 private:
  sqlite3_stmt* st_ = nullptr;
  int rc_ = 0;
};

}  // namespace sql
