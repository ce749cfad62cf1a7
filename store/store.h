#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The page's data home: data.db (SQLite, WAL) in the data directory. It keeps
// the v1 data document taken apart, so a save writes only what changed and
// the document is rebuilt from it, member by member, exactly as it was sent:
//   members   the document's own members, in order; a member without text
//             stands for the active workspace's value of that name, and
//             "spaceData" without text for the entries below
//   entries   the workspaces that "spaceData" holds, in order, with the names
//             of their members in order
//   values    one workspace's value of one name, as JSON text; without text
//             the value is the list of that workspace's records of that name
//   records   one record (an object with a string "id") of one list of one
//             workspace, its JSON text, place in the list, revision and time
namespace store {

inline constexpr const char* kFileName = "data.db";
inline constexpr int kSchema = 1;

inline constexpr const char* kConflict = "数据已在另一处更改，请重新载入后再保存";
inline constexpr const char* kDiskFull = "磁盘空间不足，数据未能保存";
inline constexpr const char* kSaveFailed = "数据保存失败";
inline constexpr const char* kUnavailable = "数据文件无法打开";
inline constexpr const char* kNewer = "数据文件来自更新版本的 Corvalin，无法读取";

struct Status {
  bool open = false;
  int64_t rev = 0;        // 0 until the first save
  std::string setAside;   // name a damaged data.db was moved to at this start
  std::string error;      // why the store is not open
};

using Clock = std::function<int64_t()>;

// Opens (or creates) data.db in `dir`, with its schema brought up to date. A
// file that is not a database, or fails its check, is renamed to
// "data.damaged-<local time>.db" (its -wal and -shm with it) and a new store
// begins; any other failure leaves the store closed with the reason.
Status open(const std::string& dir, const Clock& clock);
void close();
Status status();
int64_t revision();

// Streams the stored document to `sink` (false stops it) with the revision it
// belongs to. `stored` is false, and nothing is written, when no document has
// been saved yet. Empty on success.
using Sink = std::function<bool(std::string_view)>;
std::string writeDocument(const Sink& sink, int64_t& rev, bool& stored);

// The same, appended to `out` in one allocation of about the last one's size.
std::string appendDocument(std::string& out, int64_t& rev, bool& stored);

struct Result {
  int status = 200;
  std::string error;
  int64_t rev = 0;
};
// One save, in one transaction:
//   {"base": <revision the change was made on>,
//    "doc": <a whole document, replacing what is stored>,
//    "ops": [["set", name, value], ["drop", name], ["order", [names]],
//            ["entries", [[space, [names]], ...]], ["value", space, name, value],
//            ["put", space, list, id, record], ["del", space, list, id],
//            ["ids", space, list, [ids]]]}
// A base other than the current revision is refused with 409 and the current
// one; a bad body with 400; a full disk with 507.
Result apply(std::string_view body);

// True when `value` (JSON text) is a list the store keeps record by record:
// only objects, each with a string "id" that no other has.
bool isRecordList(std::string_view value);

}  // namespace store
