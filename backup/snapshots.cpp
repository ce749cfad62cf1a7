/*
 * Keeps snapshot files in one folder and a state record about them in a JSON file. writeSnapshot
 * checks the bytes, writes the file, prunes older ones and records the result and its checksum
 * through changeState; checkSnapshot later compares bytes with that checksum. autoSnapshots polls
 * autoSnapshotDue, which sends the store's document down the same path and may queue a cloud
 * upload. lock() is held around a whole snapshot and gStateLock inside it for the record alone, so
 * they are taken in that order.
 */
#include "backup/snapshots.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>

#include "service/rawjson.h"
#include "host/appinfo.h"
#include "backup/cloud.h"
#include "host/config.h"
#include "host/digest.h"
#include "host/fs.h"
#include "host/log.h"
#include "store/memory.h"
#include "store/store.h"

namespace backup {

namespace {

namespace stdfs = std::filesystem;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr std::string_view kPrefix = "backup-";
constexpr std::string_view kSuffix = ".json";
// A state record is a few hundred bytes; anything much larger is not one.
constexpr size_t kMaxStateFile = 1 << 20;

std::mutex gStateLock;  // leaf: the state record and its file
State gState;

// Strings hold UTF-8 here, and char8_t tells path so; on Windows a plain narrow string would be
// read in the system code page.
stdfs::path toPath(const std::string& s) {
  return stdfs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

std::string fromPath(const stdfs::path& p) {
  std::u8string u = p.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

// The length test, 7 + 5 = 12 characters at least, keeps prefix and suffix from overlapping and
// the callers' subtractions from wrapping. Listing and pruning accept this loose form, with
// anything in between; snapNameOK is the strict test.
bool hasFrame(std::string_view name) {
  return name.size() >= kPrefix.size() + kSuffix.size() && name.substr(0, kPrefix.size()) == kPrefix &&
         name.substr(name.size() - kSuffix.size()) == kSuffix;
}

// A missing or wrongly typed member leaves into as it was, so State's defaults stand.
template <class J>
void takeString(const J& j, const char* key, std::string& into) {
  auto it = j.find(key);
  if (it != j.end() && it->is_string()) into = it->template get<std::string>();
}
template <class J>
void takeInt(const J& j, const char* key, int64_t& into) {
  auto it = j.find(key);
  if (it != j.end() && it->is_number_integer()) into = it->template get<int64_t>();
}

}  // namespace

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::mutex& lock() {
  static std::mutex m;
  return m;
}

State state() {
  std::lock_guard<std::mutex> g(gStateLock);
  return gState;
}

ojson toJSON(const SnapInfo& s) {
  ojson j = ojson::object();
  j["name"] = s.name;
  j["ts"] = s.ts;
  j["size"] = s.size;
  return j;
}

ojson toJSON(const CloudState& c) {
  ojson j = ojson::object();
  j["ts"] = c.ts;
  j["ok"] = c.ok;
  j["msg"] = c.msg;
  j["size"] = c.size;
  return j;
}

ojson toJSON(const AutoState& a) {
  ojson j = ojson::object();
  j["ts"] = a.ts;
  j["ok"] = a.ok;
  j["msg"] = a.msg;
  return j;
}

std::string encodeState(const State& s) {
  ojson j = ojson::object();
  j["lastLocal"] = toJSON(s.lastLocal);
  j["lastCloud"] = toJSON(s.lastCloud);
  // Later members only once they hold something, so a record without them
  // reads as before.
  if (!s.sums.empty()) {
    ojson sums = ojson::object();
    for (const auto& [name, sum] : s.sums) sums[name] = sum;
    j["sums"] = std::move(sums);
  }
  if (s.lastAuto.ts != 0) j["lastAuto"] = toJSON(s.lastAuto);
  if (s.storeRev != 0) j["storeRev"] = s.storeRev;
  // replace writes U+FFFD for invalid UTF-8, where the default handler would throw.
  return j.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

bool decodeState(std::string_view text, State& out) {
  json j = json::parse(text, nullptr, false);
  if (!j.is_object()) return false;
  State s;
  if (auto it = j.find("lastLocal"); it != j.end() && it->is_object()) {
    takeString(*it, "name", s.lastLocal.name);
    takeInt(*it, "ts", s.lastLocal.ts);
    takeInt(*it, "size", s.lastLocal.size);
  }
  if (auto it = j.find("lastCloud"); it != j.end() && it->is_object()) {
    takeInt(*it, "ts", s.lastCloud.ts);
    if (auto ok = it->find("ok"); ok != it->end() && ok->is_boolean()) s.lastCloud.ok = ok->get<bool>();
    takeString(*it, "msg", s.lastCloud.msg);
    takeInt(*it, "size", s.lastCloud.size);
  }
  if (auto it = j.find("sums"); it != j.end() && it->is_object()) {
    for (auto e = it->begin(); e != it->end(); ++e)
      if (e.value().is_string() && snapNameOK(e.key())) s.sums[e.key()] = e.value().get<std::string>();
  }
  if (auto it = j.find("lastAuto"); it != j.end() && it->is_object()) {
    takeInt(*it, "ts", s.lastAuto.ts);
    if (auto ok = it->find("ok"); ok != it->end() && ok->is_boolean()) s.lastAuto.ok = ok->get<bool>();
    takeString(*it, "msg", s.lastAuto.msg);
  }
  takeInt(j, "storeRev", s.storeRev);
  out = std::move(s);
  return true;
}

static std::string statePath() { return fsx::join(app::dataDir(), "backup-state.json"); }

void loadBackupState() {
  std::string text;
  State s;
  if (fsx::readFile(statePath(), text, kMaxStateFile) && decodeState(text, s)) {
    std::lock_guard<std::mutex> g(gStateLock);
    gState = std::move(s);
  }
}

// The file is written under the lock too, so it gets the changes in the order they were made.
// change runs with gStateLock held and must not call state() or changeState(): the mutex is not
// recursive.
void changeState(const std::function<void(State&)>& change) {
  std::lock_guard<std::mutex> g(gStateLock);
  change(gState);
  fsx::writeAtomic(statePath(), encodeState(gState));
}

std::string backupsDir() { return fsx::join(app::dataDir(), "backups"); }

bool snapNameOK(std::string_view name) {
  // backup-.json has the frame but no digits, and all_of below would pass an empty range.
  if (!hasFrame(name) || name.size() == kPrefix.size() + kSuffix.size()) return false;
  std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // Digits only also rules out separators, "..", NUL and any folder part.
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int64_t nameTs(std::string_view name) {
  if (!hasFrame(name)) return 0;
  std::string_view part = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  size_t i = 0;
  bool neg = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) neg = part[i++] == '-';
  // Accumulated negatively so the most negative value fits; saturates like strtoll.
  int64_t v = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Stops at the first non-digit: 12x runs v through -1 and -12 and gives 12. For
  // 9223372036854775808 the last step reaches exactly kMin, which has no positive counterpart, so
  // without a minus sign the result is the maximum.
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
    int d = part[i] - '0';
    if (v < (kMin + d) / 10) {
      v = kMin;
      break;
    }
    v = v * 10 - d;
  }
  if (neg) return v;
  return v == kMin ? std::numeric_limits<int64_t>::max() : -v;
}

std::vector<SnapInfo> listSnaps(const std::string& dir) {
  std::vector<SnapInfo> out;
  std::error_code ec;
  stdfs::directory_iterator it(toPath(dir), ec);
  if (ec) return out;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const stdfs::directory_entry& e = *it;
    std::error_code fec;
    if (e.is_directory(fec)) continue;
    std::string name = fromPath(e.path().filename());
    if (!hasFrame(name)) continue;
    uintmax_t size = e.file_size(fec);
    // A file can vanish between the listing and the size call; it is then left out.
    if (fec) continue;
    out.push_back({name, nameTs(name), static_cast<int64_t>(size)});
  }
  // Newest first, which pruneSnaps relies on. The name breaks ties: backup-07.json and
  // backup-7.json both have ts 7.
  std::sort(out.begin(), out.end(), [](const SnapInfo& a, const SnapInfo& b) {
    return a.ts != b.ts ? a.ts > b.ts : a.name > b.name;
  });
  return out;
}

std::vector<SnapInfo> listSnaps() { return listSnaps(backupsDir()); }

void pruneSnaps(const std::string& dir, int keep, std::string_view spare) {
  std::vector<SnapInfo> all = listSnaps(dir);
  size_t kept = 0;
  for (const SnapInfo& s : all) {
    // The snapshot just written survives even when the clock has gone back
    // behind older names: a push must never report a file it has deleted.
    if (s.name == spare) continue;
    // With a spare, one place is taken in advance: keep 3 leaves the spare and the 2 newest
    // others. With keep 0 or less the spare still stays.
    if (kept + (spare.empty() ? 0 : 1) < static_cast<size_t>(std::max(keep, 0))) {
      ++kept;
      continue;
    }
    fsx::removeFile(fsx::join(dir, s.name));
  }
}

void pruneSnaps() { pruneSnaps(backupsDir(), config::snapshot().backupKeep()); }

bool versionOK(std::string_view text) {
  std::vector<rawjson::RawMember> members;
  if (!rawjson::rawMembers(text, members).empty()) return false;
  // The last "v" counts, as with any decoder; the integer 1 has one spelling.
  auto v = std::find_if(members.rbegin(), members.rend(), [](const rawjson::RawMember& m) { return m.key == "v"; });
  return v != members.rend() && v->value == "1";
}

// The bytes are checked before the disk is touched, and pruning waits until the new file is
// written, so a failed write costs no older snapshot.
Written writeSnapshotIn(const std::string& dir, std::string_view bytes, int keep, const Clock& clock) {
  Written w;
  if (!versionOK(bytes)) {
    w.error = kBadSnapshot;
    return w;
  }
  if (std::string err = fsx::mkdirAll(dir); !err.empty()) {
    w.error = err;
    return w;
  }
  std::string name = "backup-" + std::to_string(clock()) + ".json";
  if (std::string err = fsx::writeAtomic(fsx::join(dir, name), bytes); !err.empty()) {
    w.error = err;
    return w;
  }
  pruneSnaps(dir, keep, name);
  // The clock is read again, so ts is taken after the write and can differ from the number in the
  // name.
  w.snap = {name, clock(), static_cast<int64_t>(bytes.size())};
  return w;
}

Written writeSnapshot(std::string_view bytes) {
  Written w = writeSnapshotIn(backupsDir(), bytes, config::snapshot().backupKeep(), nowMs);
  if (!w.error.empty()) return w;
  std::string err;
  std::string sum = digest::sha256Hex(bytes, err);
  // Listed after pruning, so sums of files now gone can be dropped, and before changeState, so the
  // folder scan does not hold gStateLock.
  std::vector<SnapInfo> left = listSnaps();
  changeState([&](State& s) {
    s.lastLocal = w.snap;
    // Checksums of pruned or deleted snapshots go with them.
    std::map<std::string, std::string> kept;
    for (const SnapInfo& sn : left)
      if (auto it = s.sums.find(sn.name); it != s.sums.end()) kept.insert(*it);
    // Without a new checksum, an older one under this name must go too, or checkSnapshot would
    // hold the new bytes against it.
    if (!sum.empty()) kept[w.snap.name] = sum;
    else kept.erase(w.snap.name);
    s.sums = std::move(kept);
  });
  return w;
}

std::string checkSnapshot(std::string_view name, std::string_view bytes) {
  State st = state();
  auto it = st.sums.find(std::string(name));
  if (it == st.sums.end()) return {};
  std::string err;
  std::string sum = digest::sha256Hex(bytes, err);
  // A checksum that cannot be computed proves nothing either way.
  if (sum.empty() || sum == it->second) return {};
  return kDamagedSnapshot;
}

std::string storeDocument(std::string& doc, int64_t& rev, bool& stored) {
  doc.clear();
  return store::appendDocument(doc, rev, stored);
}

namespace {

// Tests shorten the interval through the environment; minutes otherwise.
int64_t autoEveryMs() {
  std::string v = fsx::env("CORVALIN_BACKUP_EVERY_MS");
  if (!v.empty()) {
    char* end = nullptr;
    long long ms = std::strtoll(v.c_str(), &end, 10);
    // Only a whole positive number counts: 500 is taken, while 5s or 0 falls through to the
    // setting.
    if (end && *end == '\0' && ms > 0) return ms;
  }
  // Widened before the multiplication, so it is done in 64 bits; 30 minutes give 1800000.
  return static_cast<int64_t>(config::snapshot().backupEvery()) * 60000;
}

}  // namespace

// The first tests run without lock(), and the document is read from the store only once they pass.
// A true result covers a failed snapshot as well as a written one.
bool autoSnapshotDue(int64_t now) {
  config::Settings cfg = config::snapshot();
  if (!cfg.backupAuto()) return false;
  int64_t every = autoEveryMs();
  State st = state();
  int64_t rev = store::revision();
  if (rev == 0 || rev == st.storeRev) return false;
  // The last condition covers a clock that has gone back: the difference is then negative, and
  // without it snapshots would stop until the clock caught up. Any call of writeSnapshot sets
  // lastLocal and so restarts the interval.
  if (st.lastLocal.ts != 0 && now - st.lastLocal.ts < every && now >= st.lastLocal.ts) return false;
  // After a failure, try again once a minute (or each interval, when shorter).
  if (!st.lastAuto.ok && st.lastAuto.ts != 0 && now - st.lastAuto.ts < std::min<int64_t>(every, 60000) &&
      now >= st.lastAuto.ts)
    return false;

  // Held from reading the document until the record is saved, so no other holder of lock() writes
  // or deletes a snapshot in between.
  std::unique_lock<std::mutex> held(lock());
  std::string doc;
  bool stored = false;
  std::string err = storeDocument(doc, rev, stored);
  if (err.empty() && !stored) return false;
  Written w;
  if (err.empty()) {
    w = writeSnapshot(doc);
    err = w.error;
  }
  // A failure that repeats with the same text is logged once, not at each retry.
  bool wasOK = st.lastAuto.ok || st.lastAuto.ts == 0;
  changeState([&](State& s) {
    s.lastAuto = {nowMs(), err.empty(), err};
    // Moves on success only, so after a failure the store still counts as changed and a later
    // round tries again.
    if (err.empty()) s.storeRev = rev;
  });
  held.unlock();
  if (!err.empty()) {
    if (wasOK || st.lastAuto.msg != err) logLine("automatic snapshot failed: %s", err.c_str());
    return true;
  }
  logLine("snapshot %s from the store (rev %lld, %lld bytes)", w.snap.name.c_str(), static_cast<long long>(rev),
          static_cast<long long>(w.snap.size));
  if (cfg.backupCloud() && !cloudBase(cfg.cloudUrl).empty()) queueUpload(std::move(doc));
  // Drops the document, whether it was moved from or not, before releaseFreeMemory runs.
  doc = {};
  store::releaseFreeMemory();
  return true;
}

void autoSnapshots() {
  using namespace std::chrono;
  for (;;) {
    int64_t every = autoEveryMs();
    // A quarter of the interval, held between 50 ms and 30 s: 10 minutes would give 150000 and
    // sleeps 30000, 100 ms would give 25 and sleeps 50.
    std::this_thread::sleep_for(milliseconds(std::clamp<int64_t>(every / 4, 50, 30000)));
    autoSnapshotDue(nowMs());
  }
}

}  // namespace backup
