/*
 * Keeps one JSON document in SQLite, split into rows so that a save can change single records and
 * a read can rebuild the whole text. apply compares a save's base revision with the stored one and
 * runs a Writer inside one transaction; writeDocument runs a Reader over the same tables and
 * passes the text to a sink. A null json column means that the value lives elsewhere: for a member
 * in spacevals or entries, for a spacevals row in records. gLock guards the connection, the status
 * and the clock, and open must come before reads and saves.
 */
#include "store/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/fs.h"
#include "host/log.h"
#include "service/rawjson.h"
#include "store/sqlite.h"

namespace store {

namespace {

using json = nlohmann::json;

// The per-workspace members of the document, as the page names them.
constexpr std::array<std::string_view, 13> kSpaceKeys = {"projects",  "tasks",      "notes",    "snippets", "prompts",
                                                         "links",     "linkGroups", "commands", "savedViews",
                                                         "weeklyDrafts", "pomoStats", "habits",  "okrs"};

// At the top of the document these names belong to the active workspace, so setTop and drop send
// them to spacevals and records under its id.
bool isSpaceKey(std::string_view name) {
  return std::find(kSpaceKeys.begin(), kSpaceKeys.end(), name) != kSpaceKeys.end();
}

// What an absent value of a workspace reads as (the page fills it in on its next save).
std::string_view emptyValue(std::string_view name) {
  return name == "weeklyDrafts" || name == "pomoStats" ? "{}" : "[]";
}

// Each step takes the schema from its index to the next; never edited once shipped.
const char* const kMigrations[] = {
    // 0 → 1
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"
    "INSERT INTO meta VALUES('rev', 0);"
    "CREATE TABLE members(name TEXT PRIMARY KEY, pos INTEGER NOT NULL, json TEXT,"
    "  rev INTEGER NOT NULL, updated INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE entries(space TEXT PRIMARY KEY, pos INTEGER NOT NULL, keys TEXT NOT NULL,"
    "  rev INTEGER NOT NULL, updated INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE spacevals(space TEXT NOT NULL, key TEXT NOT NULL, json TEXT,"
    "  rev INTEGER NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY(space, key)) WITHOUT ROWID;"
    "CREATE TABLE records(space TEXT NOT NULL, coll TEXT NOT NULL, id TEXT NOT NULL, pos INTEGER NOT NULL,"
    "  json TEXT NOT NULL, rev INTEGER NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY(space, coll, id));"
    "CREATE INDEX records_pos ON records(space, coll, pos);",
};
// Adding a migration without raising kSchema, or the reverse, stops the build.
static_assert(std::size(kMigrations) == kSchema);

std::mutex gLock;  // the connection and the status
sql::Db gDb;
Status gStatus;
Clock gClock;

// `status` is an HTTP status that apply passes on in its Result. An empty optional<Failure> means
// success throughout the Writer.
struct Failure {
  int status;
  std::string error;
};

// Takes the raw JSON token, quotes included. False means that it is not a string.
bool decodeString(std::string_view text, std::string& out) {
  if (text.empty() || text[0] != '"') return false;
  // Without a backslash the bytes between the quotes are the string itself, so the parser is
  // skipped: "ab" is 4 bytes with its quotes, and 2 are taken from position 1. This relies on the
  // token having been cut out of well-formed JSON.
  if (text.find('\\') == std::string_view::npos) {
    out.assign(text.substr(1, text.size() - 2));
    return true;
  }
  json j = json::parse(text, nullptr, false);
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}

// The replace handler puts a substitute character where a name holds invalid UTF-8; the default
// handler would throw.
std::string encodeKey(std::string_view name) {
  return json(std::string(name)).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string localStamp(int64_t ms) {
  // localtime returns a pointer to one shared struct, so the lock covers the call and the
  // formatting of its result.
  static std::mutex m;
  std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::lock_guard<std::mutex> g(m);
  std::tm* tm = std::localtime(&t);
  // These zeros remain when localtime fails. A normal stamp is 15 characters and its terminator,
  // well within the buffer.
  char buf[32] = "00000000-000000";
  if (tm) std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", tm);
  return buf;
}

bool damagedCode(int code) {
  // Extended codes keep the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
  // 0xff is 11, SQLITE_CORRUPT.
  int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// quick_check reads every page: a damaged file shows here, not at the first save.
std::string checkAndMigrate(sql::Db& db, bool& damaged) {
  damaged = false;
  // Takes the connection's last error code to tell a damaged file, which openLocked sets aside,
  // from one that merely cannot be used now.
  auto fail = [&](std::string msg) {
    damaged = damagedCode(db.errcode());
    return msg;
  };
  {
    // The block ends the statement before the journal mode is changed and the migration begins.
    sql::Stmt q(db, "PRAGMA quick_check");
    if (!q.ok()) return fail(db.errmsg());
    if (!q.step()) return fail(db.errmsg());
    // A healthy file gives the single row "ok". Otherwise the first row of the report is enough to
    // call the file damaged.
    if (q.text(0) != "ok") {
      damaged = true;
      // Its report runs over several lines; the log takes one.
      std::string report(q.text(0));
      std::replace(report.begin(), report.end(), '\n', ' ');
      return "quick_check: " + report;
    }
  }
  // FULL: every confirmed save is on the disk before the reply, so a lost
  // power supply takes none of them (NORMAL keeps the database whole but may
  // lose the last saves). A save is one small transaction, the sync is cheap.
  // The WAL is cut back after a checkpoint, so a whole-document save does not
  // leave a file of its size behind.
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA journal_size_limit=4194304"}) {
    sql::Stmt p(db, pragma);
    if (!p.ok()) return fail(db.errmsg());
    p.step();
    if (p.rc() != SQLITE_ROW && p.rc() != SQLITE_DONE) return fail(db.errmsg());
  }
  int64_t version = 0;
  {
    sql::Stmt v(db, "PRAGMA user_version");
    if (!v.ok() || !v.step()) return fail(db.errmsg());
    version = v.integer(0);
  }
  // A file from a newer schema is refused without a change, and `damaged` stays false so that it
  // is not set aside.
  if (version > kSchema) return kNewer;
  if (version == kSchema) return {};
  // IMMEDIATE takes the write lock at once. The steps and the new user_version share one
  // transaction, so a failure leaves the old schema with its old number.
  if (std::string err = db.exec("BEGIN IMMEDIATE"); !err.empty()) return fail(err);
  // The stored version is the index of the first step to run: a new file has 0, runs
  // kMigrations[0] and ends at 1.
  for (int64_t step = version; step < kSchema; ++step) {
    if (std::string err = db.exec(kMigrations[step]); !err.empty()) {
      db.exec("ROLLBACK");
      return fail("schema " + std::to_string(step + 1) + ": " + err);
    }
  }
  std::string setVersion = "PRAGMA user_version=" + std::to_string(kSchema);
  if (std::string err = db.exec(setVersion.c_str()); !err.empty()) {
    db.exec("ROLLBACK");
    return fail(err);
  }
  if (std::string err = db.exec("COMMIT"); !err.empty()) {
    // A failed COMMIT can leave the transaction open, which would make a later BEGIN fail.
    db.exec("ROLLBACK");
    return fail(err);
  }
  logLine("store: schema %lld -> %d", static_cast<long long>(version), kSchema);
  return {};
}

int64_t readRev(sql::Db& db) {
  sql::Stmt s(db, "SELECT value FROM meta WHERE key='rev'");
  return s.ok() && s.step() ? s.integer(0) : 0;
}

// ---- writing -------------------------------------------------------------

class Writer {
 public:
  // `rev` is the revision this save will produce; it and `now` are stamped on the rows that
  // setMember, setValue, entries and put write. The Writer neither begins nor commits: apply owns
  // the transaction and rolls back on the first Failure.
  Writer(sql::Db& db, int64_t rev, int64_t now) : db_(db), rev_(rev), now_(now) {}

  std::string active;  // the workspace whose values sit at the top of the document
  bool spacesMoved = false;  // entries or the active workspace changed: orphans may be left

  // Needed before the ops run, because a save without a document must know which workspace the
  // top-level values belong to. A missing or non-string activeSpace leaves the empty id, which
  // then serves as the workspace's name.
  void readActive() {
    active.clear();
    sql::Stmt s(db_, "SELECT json FROM members WHERE name='activeSpace'");
    if (s.ok() && s.step() && !s.isNull(0)) decodeString(s.text(0), active);
  }

  // meta is left alone, so the revision goes on counting across a whole-document save.
  std::optional<Failure> clearAll() {
    return run("DELETE FROM members; DELETE FROM entries; DELETE FROM spacevals; DELETE FROM records;");
  }

  // Without `text` the json column becomes null and the row only holds the member's place. A new
  // member goes to the end: the highest pos plus 1, or -1 + 1 = 0 in an empty table. An existing
  // one keeps its pos, since the update does not touch it.
  std::optional<Failure> setMember(const std::string& name, std::optional<std::string_view> text) {
    sql::Stmt s(db_,
                "INSERT INTO members(name, pos, json, rev, updated) VALUES(?1,"
                " (SELECT coalesce(max(pos), -1) + 1 FROM members), ?2, ?3, ?4)"
                " ON CONFLICT(name) DO UPDATE SET json=excluded.json, rev=excluded.rev, updated=excluded.updated");
    s.bind(1, name).bind(3, rev_).bind(4, now_);
    if (text) s.bind(2, *text);
    else s.bindNull(2);
    return done(s);
  }

  // A whole value of one workspace: a record list goes into records.
  std::optional<Failure> setValue(const std::string& space, const std::string& name, std::string_view text) {
    // The old records go first, even if the new value is no list: the inserts below would collide
    // with their ids, and records the new list lacks would stay.
    if (auto f = deleteRecords(space, name)) return f;
    bool records = isRecordList(text);
    {
      sql::Stmt s(db_,
                  "INSERT OR REPLACE INTO spacevals(space, key, json, rev, updated) VALUES(?1, ?2, ?3, ?4, ?5)");
      s.bind(1, space).bind(2, name).bind(4, rev_).bind(5, now_);
      // The null tells Reader::value and needRecordList to look in records.
      if (records) s.bindNull(3);
      else s.bind(3, text);
      if (auto f = done(s)) return f;
    }
    if (!records) return std::nullopt;
    std::vector<std::string_view> items;
    (void)rawjson::rawElements(text, items);
    sql::Stmt ins(db_, "INSERT INTO records(space, coll, id, pos, json, rev, updated) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (size_t i = 0; i < items.size(); ++i) {
      // isRecordList has already found one string id in each item, so the fallback only unwraps
      // the optional.
      std::string id = recordId(items[i]).value_or("");
      ins.bind(1, space).bind(2, name).bind(3, id).bind(4, static_cast<int64_t>(i)).bind(5, items[i]).bind(6, rev_).bind(7, now_);
      if (auto f = done(ins)) return f;
      // The bound text is not copied and `id` ends with this turn of the loop, so the bindings are
      // cleared before it goes.
      ins.reset();
    }
    return std::nullopt;
  }

  // The document's members, the active workspace's values and the entries of spaceData.
  std::optional<Failure> putDocument(std::string_view doc) {
    spacesMoved = true;
    std::vector<rawjson::RawMember> members;
    if (std::string err = rawjson::rawMembers(doc, members); !err.empty()) return Failure{400, "doc: " + err};
    if (auto f = clearAll()) return f;
    // The active workspace is found before anything is stored, because its values may come first
    // in the text: in {"tasks":[],"activeSpace":"w2"} the tasks must go under "w2".
    active.clear();
    for (const auto& m : members)
      if (m.key == "activeSpace") decodeString(m.value, active);
    for (const auto& m : members) {
      if (auto f = setTop(m.key, m.value)) return f;
    }
    return std::nullopt;
  }

  // One member of the document's top level, placed at the end when it is new.
  std::optional<Failure> setTop(const std::string& name, std::string_view text) {
    if (name == "activeSpace") {
      spacesMoved = true;
      // From here on, top-level values in the same save belong to the new workspace. The previous
      // one's rows survive the final cleanup only if entries names it. A value that is not a
      // string is still stored as its text, with the empty id as the active one.
      if (!decodeString(text, active)) active.clear();
      return setMember(name, text);
    }
    if (isSpaceKey(name)) {
      // The member row keeps the name's place in the document, while the value goes under the
      // active workspace.
      if (auto f = setMember(name, std::nullopt)) return f;
      return setValue(active, name, text);
    }
    // The test depends on `active`, so an activeSpace op has to come before this one when both
    // change. Irregular text falls through and is stored as it is.
    if (name == "spaceData" && regularSpaceData(text)) {
      if (auto f = setMember(name, std::nullopt)) return f;
      return putSpaceData(text);
    }
    return setMember(name, text);
  }

  // Dropping a name that does not exist succeeds, since deleting no rows is no error. For a
  // workspace value the stored text and the records go along with the member row.
  std::optional<Failure> drop(const std::string& name) {
    sql::Stmt s(db_, "DELETE FROM members WHERE name=?1");
    s.bind(1, name);
    if (auto f = done(s)) return f;
    if (isSpaceKey(name)) {
      if (auto f = deleteRecords(active, name)) return f;
      sql::Stmt v(db_, "DELETE FROM spacevals WHERE space=?1 AND key=?2");
      v.bind(1, active).bind(2, name);
      return done(v);
    }
    return std::nullopt;
  }

  // The list is the complete set of members: those it leaves out are dropped, and those it names
  // must exist already. A set that adds a member therefore comes before the order that places it.
  std::optional<Failure> order(const std::vector<std::string>& names) {
    std::set<std::string> want(names.begin(), names.end());
    // Read to the end first, so that no SELECT is stepping through members while rows are deleted.
    std::vector<std::string> have;
    {
      sql::Stmt s(db_, "SELECT name FROM members");
      while (s.step()) have.emplace_back(s.text(0));
    }
    // Unknown names are found before the first drop.
    for (const std::string& n : names)
      if (std::find(have.begin(), have.end(), n) == have.end()) return Failure{400, "order: no member \"" + n + "\""};
    for (const std::string& h : have)
      if (!want.count(h))
        if (auto f = drop(h)) return f;
    sql::Stmt u(db_, "UPDATE members SET pos=?2 WHERE name=?1");
    for (size_t i = 0; i < names.size(); ++i) {
      u.bind(1, names[i]).bind(2, static_cast<int64_t>(i));
      if (auto f = done(u)) return f;
      u.reset();
    }
    return std::nullopt;
  }

  // spaceData's entries in order, each with its member names; the values of
  // workspaces left out (and not active) go with them, at the end of the save.
  std::optional<Failure> entries(const std::vector<std::pair<std::string, std::string>>& list) {
    spacesMoved = true;
    if (auto f = run("DELETE FROM entries")) return f;
    // OR REPLACE lets a workspace listed twice keep its later entry instead of failing on the
    // primary key.
    sql::Stmt s(db_, "INSERT OR REPLACE INTO entries(space, pos, keys, rev, updated) VALUES(?1, ?2, ?3, ?4, ?5)");
    for (size_t i = 0; i < list.size(); ++i) {
      s.bind(1, list[i].first).bind(2, static_cast<int64_t>(i)).bind(3, list[i].second).bind(4, rev_).bind(5, now_);
      if (auto f = done(s)) return f;
      s.reset();
    }
    return std::nullopt;
  }

  std::optional<Failure> put(const std::string& space, const std::string& coll, const std::string& id,
                             std::string_view text) {
    // Rows are addressed by their id column, but a read returns only the json text. If the two
    // differed, the page could not name the record in a later put, del or ids.
    if (std::optional<std::string> own = recordId(text); !own || *own != id)
      return Failure{400, "put: the record's \"id\" must be \"" + id + "\""};
    if (auto f = needRecordList(space, coll)) return f;
    // A changed record keeps its place, and a new one goes behind the highest pos: after 0, 1 and
    // 2 it gets 3.
    sql::Stmt s(db_,
                "INSERT INTO records(space, coll, id, pos, json, rev, updated) VALUES(?1, ?2, ?3,"
                " (SELECT coalesce(max(pos), -1) + 1 FROM records WHERE space=?1 AND coll=?2), ?4, ?5, ?6)"
                " ON CONFLICT(space, coll, id) DO UPDATE SET json=excluded.json, rev=excluded.rev, updated=excluded.updated");
    s.bind(1, space).bind(2, coll).bind(3, id).bind(4, text).bind(5, rev_).bind(6, now_);
    return done(s);
  }

  // An absent record is no error. The others keep their pos; the gap does no harm because reads
  // only sort by it.
  std::optional<Failure> del(const std::string& space, const std::string& coll, const std::string& id) {
    sql::Stmt s(db_, "DELETE FROM records WHERE space=?1 AND coll=?2 AND id=?3");
    s.bind(1, space).bind(2, coll).bind(3, id);
    return done(s);
  }

  // The whole order of a record list; records it does not name are deleted.
  std::optional<Failure> ids(const std::string& space, const std::string& coll, const std::vector<std::string>& list) {
    // This creates the list if it is missing, so an empty `ids` for a new collection leaves an
    // empty list.
    if (auto f = needRecordList(space, coll)) return f;
    // An id given twice would need two places, so it is refused.
    std::unordered_set<std::string> want;
    for (const std::string& id : list)
      if (!want.insert(id).second) return Failure{400, "ids: \"" + id + "\" twice"};
    std::vector<std::string> have;
    {
      sql::Stmt s(db_, "SELECT id FROM records WHERE space=?1 AND coll=?2");
      s.bind(1, space).bind(2, coll);
      while (s.step()) have.emplace_back(s.text(0));
    }
    // Unknown ids are refused before anything is deleted, so in one save the puts of new records
    // must come before the ids that order them.
    std::unordered_set<std::string> present(have.begin(), have.end());
    for (const std::string& id : list)
      if (!present.count(id)) return Failure{400, "ids: no record \"" + id + "\" in " + coll};
    for (const std::string& id : have)
      if (!want.count(id))
        if (auto f = del(space, coll, id)) return f;
    // Only the places that moved are written.
    sql::Stmt u(db_, "UPDATE records SET pos=?4 WHERE space=?1 AND coll=?2 AND id=?3 AND pos<>?4");
    // With a, b, c, d at 0 to 3 and the list a, c, d, b has been deleted above. c moves from 2 to
    // 1 and d from 3 to 2, while a already matches and is not written.
    for (size_t i = 0; i < list.size(); ++i) {
      u.bind(1, space).bind(2, coll).bind(3, list[i]).bind(4, static_cast<int64_t>(i));
      if (auto f = done(u)) return f;
      u.reset();
    }
    return std::nullopt;
  }

  // Values and records of workspaces that neither spaceData nor activeSpace names.
  std::optional<Failure> dropOrphans() {
    // A table name cannot be a bound parameter, so it is formatted in from the two constants
    // below; the finished text stays under 100 characters. The active workspace is spared by ?1,
    // because a regular spaceData has no entry for it.
    const char* q =
        "DELETE FROM %s WHERE space<>?1 AND space NOT IN (SELECT space FROM entries)";
    for (const char* table : {"spacevals", "records"}) {
      char buf[160];
      std::snprintf(buf, sizeof buf, q, table);
      sql::Stmt s(db_, buf);
      s.bind(1, active);
      if (auto f = done(s)) return f;
    }
    return std::nullopt;
  }

  std::optional<Failure> bumpRev() {
    sql::Stmt s(db_, "UPDATE meta SET value=?1 WHERE key='rev'");
    s.bind(1, rev_);
    return done(s);
  }

 private:
  sql::Db& db_;
  int64_t rev_, now_;

  // Must follow the failing call directly, since SQLite reports its latest error. A full disk gets
  // its own status, 507, so that the user can be told what to clear.
  std::optional<Failure> sqlFailure() {
    int code = db_.errcode() & 0xff;
    if (code == SQLITE_FULL) return Failure{507, std::string(kDiskFull) + ": " + db_.errmsg()};
    return Failure{500, std::string(kSaveFailed) + ": " + db_.errmsg()};
  }
  // For statements whose rows do not matter: one step runs them, and a row counts as success as
  // much as the end does. A statement that did not prepare is caught first, because step() would
  // merely return false.
  std::optional<Failure> done(sql::Stmt& s) {
    if (!s.ok()) return sqlFailure();
    s.step();
    if (s.rc() != SQLITE_DONE && s.rc() != SQLITE_ROW) return sqlFailure();
    return std::nullopt;
  }
  std::optional<Failure> run(const char* text) {
    if (db_.exec(text).empty()) return std::nullopt;
    return sqlFailure();
  }

  std::optional<Failure> deleteRecords(const std::string& space, const std::string& coll) {
    sql::Stmt s(db_, "DELETE FROM records WHERE space=?1 AND coll=?2");
    s.bind(1, space).bind(2, coll);
    return done(s);
  }

  // A put or an order needs the list kept record by record; a new list begins empty.
  std::optional<Failure> needRecordList(const std::string& space, const std::string& coll) {
    // Three outcomes: 1 means that the list is kept in records, 0 that the value is kept as text
    // and cannot take single records, and no row that the collection is new.
    sql::Stmt s(db_, "SELECT json IS NULL FROM spacevals WHERE space=?1 AND key=?2");
    s.bind(1, space).bind(2, coll);
    if (s.step()) {
      if (s.integer(0)) return std::nullopt;
      return Failure{400, "\"" + coll + "\" is not kept record by record: send it whole with \"value\""};
    }
    // "[]" passes isRecordList, so this stores the null marker and no records.
    return setValue(space, coll, "[]");
  }

  // Empty when the text does not read as an object, has no "id" or has one that is not a string.
  // Of several ids the last counts; isRecordList is stricter and wants exactly one.
  static std::optional<std::string> recordId(std::string_view text) {
    std::vector<rawjson::RawMember> m;
    if (!rawjson::rawMembers(text, m).empty()) return std::nullopt;
    std::optional<std::string> id;
    for (const auto& r : m) {
      if (r.key != "id") continue;
      std::string s;
      if (!decodeString(r.value, s)) return std::nullopt;
      id = std::move(s);
    }
    return id;
  }

  // An object of objects that holds no entry for the active workspace: kept
  // entry by entry. Anything else is kept as its text.
  bool regularSpaceData(std::string_view text) const {
    std::vector<rawjson::RawMember> m;
    if (!rawjson::rawMembers(text, m).empty()) return false;
    std::set<std::string> seen;
    for (const auto& e : m) {
      // The active workspace's values are stored under the same space and key as an entry's would
      // be, so an entry for it would overwrite them. Two entries with one name would likewise
      // merge into one.
      if (e.key == active || e.value.empty() || e.value[0] != '{' || !seen.insert(e.key).second) return false;
    }
    return true;
  }

  // Needs text that regularSpaceData has accepted, which is why the result of the first parse is
  // not looked at.
  std::optional<Failure> putSpaceData(std::string_view text) {
    std::vector<rawjson::RawMember> m;
    (void)rawjson::rawMembers(text, m);
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& e : m) {
      std::vector<rawjson::RawMember> vals;
      (void)rawjson::rawMembers(e.value, vals);
      json names = json::array();
      std::set<std::string> seen;
      for (const auto& v : vals) {
        // A name given twice is listed once, at its first place, while setValue runs for both and
        // leaves the later value.
        if (seen.insert(v.key).second) names.push_back(v.key);
        if (auto f = setValue(e.key, v.key, v.value)) return f;
      }
      // The name list is stored because spacevals has no order of its own; Reader::spaceData
      // writes the members back in this order.
      list.emplace_back(e.key, names.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    return entries(list);
  }
};

// ---- reading -------------------------------------------------------------

class Reader {
 public:
  // The sink is held by reference and must outlive the Reader. `active` has to be set before
  // document(), which looks up the top-level values under it.
  Reader(sql::Db& db, const Sink& sink) : db_(db), sink_(sink) {}
  std::string active;

  bool value(const std::string& space, std::string_view name) {
    sql::Stmt s(db_, "SELECT json IS NULL, json FROM spacevals WHERE space=?1 AND key=?2");
    s.bind(1, space).bind(2, name);
    // A name without a stored value still needs one in the JSON, or the text would break off after
    // the colon.
    if (!s.step()) return out(emptyValue(name));
    if (!s.integer(0)) return out(s.text(1));
    if (!out("[")) return false;
    // Sorting by id as well gives records with an equal pos a fixed order.
    sql::Stmt r(db_, "SELECT json FROM records WHERE space=?1 AND coll=?2 ORDER BY pos, id");
    r.bind(1, space).bind(2, name);
    bool first = true;
    while (r.step()) {
      if (!first && !out(",")) return false;
      first = false;
      if (!out(r.text(0))) return false;
    }
    return out("]");
  }

  bool spaceData() {
    if (!out("{")) return false;
    sql::Stmt e(db_, "SELECT space, keys FROM entries ORDER BY pos");
    bool first = true;
    while (e.step()) {
      std::string space(e.text(0));
      // Parsed without exceptions: a list that cannot be read leaves the workspace as an empty
      // object.
      json keys = json::parse(e.text(1), nullptr, false);
      if (!first && !out(",")) return false;
      first = false;
      if (!out(encodeKey(space)) || !out(":{")) return false;
      bool firstKey = true;
      if (keys.is_array()) {
        for (const json& k : keys) {
          if (!k.is_string()) continue;
          if (!firstKey && !out(",")) return false;
          firstKey = false;
          const std::string& name = k.get_ref<const std::string&>();
          if (!out(encodeKey(name)) || !out(":") || !value(space, name)) return false;
        }
      }
      if (!out("}")) return false;
    }
    return out("}");
  }

  bool document() {
    if (!out("{")) return false;
    sql::Stmt m(db_, "SELECT name, json IS NULL, json FROM members ORDER BY pos");
    bool first = true;
    while (m.step()) {
      std::string name(m.text(0));
      if (!first && !out(",")) return false;
      first = false;
      if (!out(encodeKey(name)) || !out(":")) return false;
      // Stored text goes out as it is. A null leads to the entries for spaceData, and for other
      // names to the active workspace's value.
      bool ok = !m.integer(1) ? out(m.text(2)) : name == "spaceData" ? spaceData() : value(active, name);
      if (!ok) return false;
    }
    return out("}");
  }

 private:
  sql::Db& db_;
  const Sink& sink_;
  // Small pieces are gathered so the sink sees a few large writes.
  std::string buf_;
  bool out(std::string_view s) {
    // 1 << 16 is 65536 bytes. With 60000 waiting, a piece of 10000 sends the 60000 on and is then
    // buffered itself. A piece of 70000 goes straight to the sink, after the waiting text so that
    // the order holds.
    if (buf_.size() + s.size() > (1 << 16)) {
      if (!buf_.empty() && !sink_(buf_)) return false;
      buf_.clear();
      if (s.size() > (1 << 16)) return sink_(s);
    }
    buf_.append(s);
    return true;
  }

 public:
  // Must follow document(), as the end of the text, up to 64 KiB, is still waiting in the buffer.
  bool flush() {
    bool ok = buf_.empty() || sink_(buf_);
    buf_.clear();
    return ok;
  }
};

// ---- the body of a save ----------------------------------------------------

std::optional<Failure> strings(std::string_view text, std::vector<std::string>& out, const char* what) {
  std::vector<std::string_view> items;
  if (std::string err = rawjson::rawElements(text, items); !err.empty()) return Failure{400, std::string(what) + ": " + err};
  out.clear();
  for (std::string_view it : items) {
    std::string s;
    // One item of another type fails the whole list. `out` may be partly filled by then, so
    // callers use it only on success.
    if (!decodeString(it, s)) return Failure{400, std::string(what) + ": names must be strings"};
    out.push_back(std::move(s));
  }
  return std::nullopt;
}

// An op is an array with its name first and its arguments by position:
// ["put","w1","tasks","t1",{"id":"t1"}] has 5 elements. Values are passed on as raw text, so they
// are stored as they were sent, without being parsed and written again.
std::optional<Failure> applyOp(Writer& w, std::string_view opText) {
  std::vector<std::string_view> a;
  if (std::string err = rawjson::rawElements(opText, a); !err.empty()) return Failure{400, "ops: " + err};
  std::string op;
  if (a.empty() || !decodeString(a[0], op)) return Failure{400, "ops: each begins with its name"};
  // A missing argument and one that is not a string both give false, so callers can test the two
  // at once.
  auto str = [&](size_t i, std::string& out) { return i < a.size() && decodeString(a[i], out); };
  auto bad = [&] { return Failure{400, "ops: bad \"" + op + "\""}; };
  std::string s1, s2, s3;
  if (op == "set") {
    if (a.size() != 3 || !str(1, s1)) return bad();
    return w.setTop(s1, a[2]);
  }
  if (op == "drop") {
    if (a.size() != 2 || !str(1, s1)) return bad();
    return w.drop(s1);
  }
  if (op == "order") {
    std::vector<std::string> names;
    if (a.size() != 2) return bad();
    if (auto f = strings(a[1], names, "order")) return f;
    return w.order(names);
  }
  if (op == "entries") {
    std::vector<std::string_view> list;
    // The shape is a list of pairs such as ["w1",["tasks","notes"]]: a workspace and the names of
    // its members in order.
    if (a.size() != 2 || !rawjson::rawElements(a[1], list).empty()) return bad();
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::string_view e : list) {
      std::vector<std::string_view> pair;
      std::vector<std::string> names;
      if (!rawjson::rawElements(e, pair).empty() || pair.size() != 2 || !decodeString(pair[0], s1)) return bad();
      if (auto f = strings(pair[1], names, "entries")) return f;
      // Encoded again as a JSON array, the form that Reader::spaceData parses.
      entries.emplace_back(s1, json(names).dump(-1, ' ', false, json::error_handler_t::replace));
    }
    return w.entries(entries);
  }
  if (op == "value") {
    if (a.size() != 4 || !str(1, s1) || !str(2, s2)) return bad();
    return w.setValue(s1, s2, a[3]);
  }
  if (op == "put") {
    if (a.size() != 5 || !str(1, s1) || !str(2, s2) || !str(3, s3)) return bad();
    return w.put(s1, s2, s3, a[4]);
  }
  if (op == "del") {
    if (a.size() != 4 || !str(1, s1) || !str(2, s2) || !str(3, s3)) return bad();
    return w.del(s1, s2, s3);
  }
  if (op == "ids") {
    std::vector<std::string> ids;
    if (a.size() != 4 || !str(1, s1) || !str(2, s2)) return bad();
    if (auto f = strings(a[3], ids, "ids")) return f;
    return w.ids(s1, s2, ids);
  }
  return Failure{400, "ops: unknown \"" + op + "\""};
}

// The caller holds gLock. The result is returned and not written to gStatus, which open does.
Status openLocked(const std::string& dir) {
  Status st;
  std::string path = fsx::join(dir, kFileName);
  if (std::string err = fsx::mkdirAll(dir); !err.empty()) {
    st.error = std::string(kUnavailable) + ": " + err;
    return st;
  }
  // The first round opens the file or, when it is damaged, moves it away; the second then creates
  // a new, empty one. Damage in the second round is reported as an error, so the loop cannot go on
  // setting files aside.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool damaged = false;
    std::string err = gDb.open(path);
    if (err.empty()) err = checkAndMigrate(gDb, damaged);
    else damaged = damagedCode(gDb.errcode());
    if (err.empty()) {
      st.open = true;
      st.rev = readRev(gDb);
      return st;
    }
    // Windows does not let an open database file be renamed, so the connection goes first.
    gDb.close();
    if (!damaged || attempt > 0) {
      // kNewer is a complete message of its own and gets no prefix.
      st.error = err == kNewer ? err : std::string(kUnavailable) + ": " + err;
      logLine("store: %s cannot be opened: %s", path.c_str(), err.c_str());
      return st;
    }
    // Never emptied in place: the damaged file is kept for the user or a tool.
    std::string aside = "data.damaged-" + localStamp(gClock()) + ".db";
    // The stamp counts whole seconds, so a second damaged file within one second would meet the
    // same name; it gets "-2" before the extension, the next "-3".
    for (int n = 2; fsx::exists(fsx::join(dir, aside)); ++n)
      aside = "data.damaged-" + localStamp(gClock()) + "-" + std::to_string(n) + ".db";
    if (std::string moveErr = fsx::rename(path, fsx::join(dir, aside)); !moveErr.empty()) {
      st.error = std::string(kUnavailable) + ": " + err + "; " + moveErr;
      logLine("store: %s is damaged (%s) and cannot be set aside: %s", path.c_str(), err.c_str(), moveErr.c_str());
      return st;
    }
    // SQLite finds these files by name, so left behind they would be taken for those of the new
    // database. Moved along, they may also hold saves that a recovery tool can still use.
    for (const char* companion : {"-wal", "-shm"}) {
      std::string from = path + companion;
      if (fsx::exists(from)) (void)fsx::rename(from, fsx::join(dir, aside + companion));
    }
    logLine("store: %s is damaged (%s), set aside as %s", path.c_str(), err.c_str(), aside.c_str());
    // `st` lives on into the second round, so a successful open still reports the file that was
    // set aside.
    st.setAside = aside;
  }
  return st;
}

}  // namespace

Status open(const std::string& dir, const Clock& clock) {
  std::lock_guard<std::mutex> g(gLock);
  gClock = clock;
  Status st = openLocked(dir);
  gStatus = st;
  return st;
}

void close() {
  std::lock_guard<std::mutex> g(gLock);
  gDb.close();
  // The revision stays readable after closing, but reads and saves are turned away because the
  // connection is gone.
  gStatus.open = false;
}

Status status() {
  std::lock_guard<std::mutex> g(gLock);
  return gStatus;
}

int64_t revision() {
  std::lock_guard<std::mutex> g(gLock);
  return gStatus.rev;
}

// True for an array whose items are objects with exactly one string "id", no two alike; "[]"
// qualifies. The ids become part of the primary key of records, so [{"id":"a"},{"id":"a"}] and
// [{"id":1}] are kept as plain text instead.
bool isRecordList(std::string_view value) {
  std::vector<std::string_view> items;
  if (!rawjson::rawElements(value, items).empty()) return false;
  std::unordered_set<std::string> ids;
  for (std::string_view it : items) {
    std::vector<rawjson::RawMember> m;
    if (it.empty() || it[0] != '{' || !rawjson::rawMembers(it, m).empty()) return false;
    int count = 0;
    std::string id;
    for (const auto& r : m) {
      if (r.key != "id") continue;
      ++count;
      if (!decodeString(r.value, id)) return false;
    }
    if (count != 1 || !ids.insert(id).second) return false;
  }
  return true;
}

std::string writeDocument(const Sink& sink, int64_t& rev, bool& stored) {
  // Held while the sink runs, so a sink must not call back into the store: the mutex is not
  // recursive and would deadlock.
  std::lock_guard<std::mutex> g(gLock);
  stored = false;
  rev = gStatus.rev;
  if (!gDb) return gStatus.error.empty() ? kUnavailable : gStatus.error;
  {
    sql::Stmt any(gDb, "SELECT 1 FROM members LIMIT 1");
    // An empty members table means that nothing has been saved yet: no error, and `stored` stays
    // false. Any result other than the normal end is a failure.
    if (!any.step()) return any.rc() == SQLITE_DONE ? std::string() : gDb.errmsg();
  }
  stored = true;
  // One read transaction: the rows of one revision.
  if (std::string err = gDb.exec("BEGIN"); !err.empty()) return err;
  Reader r(gDb, sink);
  {
    sql::Stmt s(gDb, "SELECT json FROM members WHERE name='activeSpace'");
    if (s.step() && !s.isNull(0)) decodeString(s.text(0), r.active);
  }
  bool ok = r.document() && r.flush();
  // Ends the transaction whether or not the sink stopped early, as the next BEGIN would otherwise
  // fail.
  gDb.exec("COMMIT");
  // Pieces already handed to the sink are not taken back, so after an error the caller must
  // discard them.
  if (!ok) return "write stopped";
  return {};
}

std::string appendDocument(std::string& out, int64_t& rev, bool& stored) {
  static std::atomic<size_t> last{0};
  size_t start = out.size();
  size_t guess = last.load();
  // Reserves the size of the last document plus a sixteenth: after 32 MiB that is 34 MiB and 64
  // bytes. A document that grew a little then needs no reallocation while it is appended.
  out.reserve(start + guess + guess / 16 + 64);
  std::string err = writeDocument(
      [&](std::string_view piece) {
        out.append(piece);
        return true;
      },
      rev, stored);
  // A failed read stores its shorter length too; the value is only a hint, so at worst the next
  // read reallocates.
  last = out.size() - start;
  return err;
}

Result apply(std::string_view body) {
  // The body is parsed before the lock is taken, so a large or malformed save does not hold up
  // other requests. `doc` and `ops` are views into `body`, which must stay in place until the end.
  Result res;
  std::vector<rawjson::RawMember> members;
  if (std::string err = rawjson::rawMembers(body, members); !err.empty()) return {400, err, 0};
  std::optional<int64_t> base;
  std::string_view doc, ops;
  for (const auto& m : members) {
    if (m.key == "base") {
      json b = json::parse(m.value, nullptr, false);
      // 3.0 is a floating-point number to the parser and is refused, just like "3".
      if (!b.is_number_integer()) return {400, "\"base\" must be an integer", 0};
      base = b.get<int64_t>();
    } else if (m.key == "doc") {
      doc = m.value;
    } else if (m.key == "ops") {
      ops = m.value;
    }
  }
  if (!base) return {400, "\"base\" is missing", 0};
  std::vector<std::string_view> opList;
  if (!ops.empty())
    if (std::string err = rawjson::rawElements(ops, opList); !err.empty()) return {400, "ops: " + err, 0};

  std::lock_guard<std::mutex> g(gLock);
  if (!gDb) return {503, gStatus.error.empty() ? kUnavailable : gStatus.error, 0};
  // The comparison and the write happen under one lock. If two pages both send base 7, the first
  // makes revision 8 and the second gets 409 with rev 8, with nothing written.
  if (*base != gStatus.rev) return {409, kConflict, gStatus.rev};
  int64_t next = gStatus.rev + 1;
  Writer w(gDb, next, gClock ? gClock() : 0);
  // After the rollback the stored revision is still gStatus.rev, so that is what the caller is
  // told.
  auto fail = [&](const Failure& f) {
    gDb.exec("ROLLBACK");
    return Result{f.status, f.error, gStatus.rev};
  };
  if (std::string err = gDb.exec("BEGIN IMMEDIATE"); !err.empty()) {
    int code = gDb.errcode() & 0xff;
    // Returned without a rollback, since no transaction was begun.
    return {code == SQLITE_FULL ? 507 : 500, std::string(code == SQLITE_FULL ? kDiskFull : kSaveFailed) + ": " + err,
            gStatus.rev};
  }
  w.readActive();
  // The document goes first, so ops in the same save change the new document and not the old one.
  if (!doc.empty() && doc != "null")
    if (auto f = w.putDocument(doc)) return fail(*f);
  for (std::string_view op : opList)
    if (auto f = applyOp(w, op)) return fail(*f);
  // Runs after the last op because ops may rename the active workspace and replace the entries in
  // either order; in between, rows can look orphaned that are not.
  if (w.spacesMoved)
    if (auto f = w.dropOrphans()) return fail(*f);
  // A save with neither document nor ops also gets here and raises the revision.
  if (auto f = w.bumpRev()) return fail(*f);
  if (std::string err = gDb.exec("COMMIT"); !err.empty()) {
    int code = gDb.errcode() & 0xff;
    return fail({code == SQLITE_FULL ? 507 : 500, std::string(code == SQLITE_FULL ? kDiskFull : kSaveFailed) + ": " + err});
  }
  // Moved on only after the COMMIT, so the revision in memory does not run ahead of the one on
  // disk.
  gStatus.rev = next;
  res.rev = next;
  return res;
}

}  // namespace store
