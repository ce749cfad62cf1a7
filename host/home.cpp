#include "host/home.h"

#include <random>

#include "host/appinfo.h"
#include "host/config.h"
#include "host/fs.h"
#include "host/log.h"

namespace home {

std::string legacyHome() { return fsx::join(appDataDir(), app::kHomeName); }

std::string homeFor(const std::string& folder) {
  std::random_device rd;
  std::string probe = fsx::join(folder, ".wprobe" + std::to_string(rd()));
  if (!fsx::createNew(probe)) return legacyHome();
  fsx::removeFile(probe);
  return folder;
}

bool samePath(const std::string& a, const std::string& b) { return fsx::sameIgnoringCase(fsx::clean(a), fsx::clean(b)); }

void loadConfigHome(const std::function<void(config::Settings&)>& adopt) {
  const app::Paths p = app::paths();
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
  if (!samePath(loc, fsx::dirName(app::paths().exePath))) return;
  if (!fsx::isDir(legacy)) return;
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

std::string moveEntries(const std::string& from, const std::string& to) {
  if (std::string err = fsx::mkdirAll(to); !err.empty()) return err;
  for (const char* name : {"config.json", "host.log", "backup-state.json", "backups", "profile"}) {
    std::string src = fsx::join(from, name), dst = fsx::join(to, name);
    if (!fsx::exists(src)) continue;
    if (!fsx::exists(dst)) {
      if (fsx::rename(src, dst).empty()) continue;
      // Across volumes a rename fails: copy, then remove the source.
      if (std::string err = fsx::copyTree(src, dst); !err.empty()) return err;
      fsx::removeTree(src);
      continue;
    }
    std::string n = name;
    if (n == "host.log") {
      std::string bytes;
      if (!fsx::readFile(src, bytes)) continue;
      if (!fsx::appendFile(dst, bytes)) continue;
      fsx::removeFile(src);
    } else if (n == "config.json") {
      fsx::removeFile(src);  // the target wins
    }
  }
  return {};
}

std::string stashData() { return moveEntries(app::dataDir(), legacyHome()); }

}  // namespace home
