#include "backup/snapshots.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>

#include "service/rawjson.h"
#include "host/appinfo.h"
#include "host/config.h"
#include "host/fs.h"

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

stdfs::path toPath(const std::string& s) {
  return stdfs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

std::string fromPath(const stdfs::path& p) {
  std::u8string u = p.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

bool hasFrame(std::string_view name) {
  return name.size() >= kPrefix.size() + kSuffix.size() && name.substr(0, kPrefix.size()) == kPrefix &&
         name.substr(name.size() - kSuffix.size()) == kSuffix;
}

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

std::string encodeState(const State& s) {
  ojson j = ojson::object();
  j["lastLocal"] = toJSON(s.lastLocal);
  j["lastCloud"] = toJSON(s.lastCloud);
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

void changeState(const std::function<void(State&)>& change) {
  std::lock_guard<std::mutex> g(gStateLock);
  change(gState);
  fsx::writeAtomic(statePath(), encodeState(gState));
}

std::string backupsDir() { return fsx::join(app::dataDir(), "backups"); }

bool snapNameOK(std::string_view name) {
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
    if (fec) continue;
    out.push_back({name, nameTs(name), static_cast<int64_t>(size)});
  }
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
  w.snap = {name, clock(), static_cast<int64_t>(bytes.size())};
  return w;
}

Written writeSnapshot(std::string_view bytes) {
  Written w = writeSnapshotIn(backupsDir(), bytes, config::snapshot().backupKeep(), nowMs);
  if (w.error.empty()) changeState([&](State& s) { s.lastLocal = w.snap; });
  return w;
}

}  // namespace backup
