/*
 * Settles which folder holds the data and moves data between folders. loadConfigHome picks the
 * folder by where config.json lies and then loads the settings; migrateHome brings the legacy
 * folder's entries to the data folder, and stashData takes them the other way. Both moves go
 * through moveEntries, and both read the current data folder from app, so it must be settled
 * before they run.
 */
#include "host/home.h"

#include <ctime>
#include <random>

#include "host/appinfo.h"
#include "host/config.h"
#include "host/fs.h"
#include "host/log.h"

namespace home {

std::string legacyHome() { return fsx::join(appDataDir(), app::kHomeName); }

std::string homeFor(const std::string& folder) {
  std::random_device rd;
  // Creating a file is the real test of write access; the random name keeps the probe from meeting
  // an existing file, which createNew would refuse.
  std::string probe = fsx::join(folder, ".wprobe" + std::to_string(rd()));
  if (!fsx::createNew(probe)) return legacyHome();
  fsx::removeFile(probe);
  return folder;
}

bool samePath(const std::string& a, const std::string& b) { return fsx::sameIgnoringCase(fsx::clean(a), fsx::clean(b)); }

void loadConfigHome(const std::function<void(config::Settings&)>& adopt) {
  const app::Paths p = app::paths();
  // The order is the precedence: the first folder with a config.json wins. When none has one, the
  // data folder set earlier stays.
  for (const std::string& dir : {fsx::dirName(p.exePath), legacyHome(), p.installDir}) {
    if (fsx::exists(fsx::join(dir, "config.json"))) {
      app::setDataDir(dir);
      break;
    }
  }
  config::loadConfig(adopt);
}

void migrateHome() {
  std::string data = app::dataDir();
  std::string legacy = legacyHome();
  if (samePath(data, legacy)) return;
  std::string loc = installLocation();
  if (loc.empty()) return;
  // Only the copy running from the install location migrates; one started elsewhere leaves the
  // legacy folder alone.
  if (!samePath(loc, fsx::dirName(app::paths().exePath))) return;
  if (!fsx::isDir(legacy)) return;
  // A profile here means this folder is already in use, so nothing is merged into it.
  if (fsx::exists(fsx::join(data, "profile"))) return;
  std::string err = moveEntries(legacy, data);
  if (!err.empty()) {
    logLine("data migrate failed (%s), keep legacy home %s", err.c_str(), legacy.c_str());
    app::setDataDir(legacy);
    return;
  }
  fsx::removeEmptyDir(legacy);
  logLine("data migrated %s -> %s", legacy.c_str(), data.c_str());
}

namespace {

// "<name>.<yyyymmdd-hhmmss>", with a counter when that is taken too.
std::string asideName(const std::string& dir, const std::string& name) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string base = name + "." + stamp;
  std::string candidate = base;
  // When the base name is taken, "-2" is tried, then "-3", until a free name is found.
  for (int i = 2; fsx::exists(fsx::join(dir, candidate)); ++i) candidate = base + "-" + std::to_string(i);
  return fsx::join(dir, candidate);
}

// Rename, else (across volumes) a whole copy and then the source removed.
std::string moveOne(const std::string& src, const std::string& dst) {
  if (fsx::rename(src, dst).empty()) return {};
  // The source is removed only after a complete copy, so a failed copy leaves it whole.
  if (std::string err = fsx::copyTree(src, dst); !err.empty()) return err;
  fsx::removeTree(src);
  return {};
}

// The page's data home goes with its write-ahead log and index, or the log
// would meet another database.
constexpr const char* kDbCompanions[] = {"-wal", "-shm"};

std::string moveDb(const std::string& src, const std::string& dst) {
  for (const char* c : kDbCompanions) {
    // A log left beside no database would be read into the one arriving.
    if (fsx::exists(dst + c))
      if (std::string err = fsx::rename(dst + c, asideName(fsx::dirName(dst), fsx::baseName(dst) + c)); !err.empty())
        return err;
  }
  if (std::string err = moveOne(src, dst); !err.empty()) return err;
  for (const char* c : kDbCompanions)
    if (fsx::exists(src + c))
      if (std::string err = moveOne(src + c, dst + c); !err.empty()) return err;
  return {};
}

// The companions take the new name as their stem, so "data.db-wal" becomes "<new name>-wal" and
// still belongs to its database.
std::string renameDb(const std::string& from, const std::string& to) {
  if (std::string err = fsx::rename(from, to); !err.empty()) return err;
  for (const char* c : kDbCompanions)
    if (fsx::exists(from + c)) (void)fsx::rename(from + c, to + c);
  return {};
}

}  // namespace

// Entries missing from `from` are skipped and those missing from `to` are simply moved. When both
// exist, the log is appended; Keep::Both sets the target's entry aside first; otherwise a source
// config.json is deleted and the other entries stay where they are.
std::string moveEntries(const std::string& from, const std::string& to, Keep keep) {
  if (samePath(from, to)) return "数据目录与目标相同: " + from;
  if (std::string err = fsx::mkdirAll(to); !err.empty()) return err;
  for (const char* name : {"config.json", "host.log", "backup-state.json", "data.db", "backups", "profile"}) {
    std::string src = fsx::join(from, name), dst = fsx::join(to, name);
    std::string n = name;
    const bool db = n == "data.db";
    if (!fsx::exists(src)) continue;
    if (!fsx::exists(dst)) {
      if (std::string err = db ? moveDb(src, dst) : moveOne(src, dst); !err.empty()) return err;
      continue;
    }
    if (n == "host.log") {
      std::string bytes;
      bool moved = fsx::readFile(src, bytes) && fsx::appendFile(dst, bytes);
      // The source log goes only once its bytes are in the target.
      if (moved) fsx::removeFile(src);
      else if (keep == Keep::Both) return "append " + src + " to " + dst + " failed";
    } else if (keep == Keep::Both) {
      std::string aside = asideName(to, n);
      if (std::string err = db ? renameDb(dst, aside) : fsx::rename(dst, aside); !err.empty()) return err;
      if (std::string err = db ? moveDb(src, dst) : moveOne(src, dst); !err.empty()) {
        // Puts the target's own entry back under its name, since the incoming one did not arrive.
        db ? (void)renameDb(aside, dst) : (void)fsx::rename(aside, dst);
        return err;
      }
    } else if (n == "config.json") {
      fsx::removeFile(src);  // the target wins
    }
  }
  return {};
}

std::string stashData() {
  std::string data = app::dataDir(), legacy = legacyHome();
  if (samePath(data, legacy)) return {};
  // Keep::Both, so entries already in the legacy folder are set aside rather than lost or left
  // blocking the move.
  return moveEntries(data, legacy, Keep::Both);
}

}  // namespace home
