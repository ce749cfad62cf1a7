#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Local snapshots of the page's data document and the backup state record.
namespace backup {

struct SnapInfo {
  std::string name;
  int64_t ts = 0;  // ms; from the name when listed, the write time for lastLocal
  int64_t size = 0;
  bool operator==(const SnapInfo&) const = default;
};

struct CloudState {
  int64_t ts = 0;
  bool ok = false;
  std::string msg;
  int64_t size = 0;
  bool operator==(const CloudState&) const = default;
};

// The last snapshot the host took from the store on its own.
struct AutoState {
  int64_t ts = 0;
  bool ok = false;
  std::string msg;  // the failure, while it lasts
  bool operator==(const AutoState&) const = default;
};

struct State {
  SnapInfo lastLocal;
  CloudState lastCloud;
  std::map<std::string, std::string> sums;  // snapshot name → SHA-256 of its bytes
  AutoState lastAuto;
  int64_t storeRev = 0;  // the store's revision in the last snapshot taken from it
  bool operator==(const State&) const = default;
};

inline constexpr const char* kBadSnapshot = "快照不是有效的 Corvalin 备份（v=1）";
inline constexpr const char* kBadName = "非法快照名";
inline constexpr const char* kDamagedSnapshot = "快照已损坏，无法恢复";

using Clock = std::function<int64_t()>;
int64_t nowMs();

// Serialises snapshot writes, deletions and every touch of the state record.
// Taken before the settings lock, never after it.
std::mutex& lock();

// A copy of the state record.
State state();
// Applies `change` to the state record and saves it, as one step.
void changeState(const std::function<void(State&)>& change);

nlohmann::ordered_json toJSON(const SnapInfo& s);
nlohmann::ordered_json toJSON(const CloudState& c);
nlohmann::ordered_json toJSON(const AutoState& a);
std::string encodeState(const State& s);
// Members of the wrong type are skipped; false when the text is not an object.
bool decodeState(std::string_view text, State& out);

// backup-state.json in the data directory. Loading a missing or undecodable
// file leaves the record empty; saving failures are ignored.
void loadBackupState();

std::string backupsDir();
bool snapNameOK(std::string_view name);
// Leading sign and digits after "backup-"; 0 when there are none.
int64_t nameTs(std::string_view name);

std::vector<SnapInfo> listSnaps(const std::string& dir);
std::vector<SnapInfo> listSnaps();
// Deletes all but the newest `keep`; `spare`, when named, always stays and
// counts as one of them.
void pruneSnaps(const std::string& dir, int keep, std::string_view spare = {});
void pruneSnaps();

// True when `text` is a JSON object whose member "v" is the integer 1.
bool versionOK(std::string_view text);

struct Written {
  std::string error;  // empty on success
  SnapInfo snap;
};
// Writes a snapshot into `dir` and prunes to `keep`; does not touch the state.
Written writeSnapshotIn(const std::string& dir, std::string_view bytes, int keep, const Clock& clock);
// The whole write: folder, file, pruning, lastLocal and the checksum. Call under lock().
Written writeSnapshot(std::string_view bytes);

// Empty when `bytes` are what was written as `name` (or no checksum was
// recorded for it), else kDamagedSnapshot.
std::string checkSnapshot(std::string_view name, std::string_view bytes);

// The stored document, whole; `stored` false when the store holds none.
std::string storeDocument(std::string& doc, int64_t& rev, bool& stored);

// Takes a snapshot from the store when automatic backups are on, the interval
// has passed since the last local snapshot and the store has changed since the
// last one taken from it; so snapshots go on while the page is hung or
// closed. Runs until the process ends.
void autoSnapshots();
// One round of it, at `now`; true when a snapshot was attempted.
bool autoSnapshotDue(int64_t now);

}  // namespace backup
