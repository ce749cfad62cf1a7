#include "host/config.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>

#include "host/appinfo.h"
#include "host/fs.h"
#include "host/log.h"
#include "host/secret.h"

namespace config {

namespace {

std::mutex gLock;
Settings gRecord;
// The start-up form, published apart from the record: the page polls it four
// times a second and must not wait behind a save that holds gLock on a disk.
std::mutex gStartupLock;
std::string gStartup;
// No config.json when this process loaded the settings: the very first start,
// which opens the full window rather than a ball nobody knows yet. Not stored,
// so the next start follows the settings again; a form chosen meanwhile wins.
bool gFirstStart = false;

void publishLocked() {
  std::lock_guard<std::mutex> lock(gStartupLock);
  gStartup = gFirstStart ? "full" : gRecord.startupMode;
}

void changeLocked(const std::function<void(Settings&)>& change) {
  std::string before = gRecord.startupMode;
  change(gRecord);
  if (gRecord.startupMode != before) gFirstStart = false;
  publishLocked();
}

using ojson = nlohmann::ordered_json;

// A larger file is not a settings record; reading it would only cost memory.
constexpr size_t kMaxFile = 4 << 20;

void putString(ojson& j, const char* key, const std::string& v, bool omitEmpty) {
  if (!omitEmpty || !v.empty()) j[key] = v;
}
// An unset value is written as null or left out, so it stays distinct from false.
void putTri(ojson& j, const char* key, const std::optional<bool>& v, bool nullWhenUnset) {
  if (v) j[key] = *v;
  else if (nullWhenUnset) j[key] = nullptr;
}

// Member by member: a member of the wrong type is skipped, the rest taken.
template <class J>
void takeString(const J& j, const char* key, std::string& into) {
  auto it = j.find(key);
  if (it != j.end() && it->is_string()) into = it->template get<std::string>();
}
template <class J>
void takeInt(const J& j, const char* key, int& into) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (it->is_number_integer()) {
    int64_t v = it->template get<int64_t>();
    // A number such as 3000000000 does not fit an int and leaves the old value in place. A
    // fraction such as 12.5 is not an integer and is skipped as well.
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) into = static_cast<int>(v);
  }
}
template <class J>
void takeTri(const J& j, const char* key, std::optional<bool>& into) {
  auto it = j.find(key);
  if (it == j.end()) return;
  // An explicit null clears the value, while a missing key leaves it alone.
  if (it->is_null()) into.reset();
  else if (it->is_boolean()) into = it->template get<bool>();
}

// Set when config.json exists, could not be read and could not be moved
// aside either: writing would put defaults over the user's settings.
bool gKeepOff = false;

// The caller holds gLock. Returns an error text, empty on success.
std::string saveLocked() {
  if (gKeepOff) return "config.json could not be read and is kept as it is; settings are not saved";
  // A value that is already protected is skipped, so it is not wrapped twice. On success the
  // protected text replaces the clear one in the record, and later saves have nothing left to do.
  if (!gRecord.cloudPass.empty() && !secret::isProtected(gRecord.cloudPass)) {
    std::string err;
    std::string stored = secret::protect(gRecord.cloudPass, err);
    if (err.empty()) gRecord.cloudPass = stored;
    else logLine("cloud password could not be protected (%s); not written", err.c_str());
  }
  // Works on a copy, so dropping an unprotected password affects only the file; the record keeps
  // it for the next try.
  Settings out = gRecord;
  if (!secret::isProtected(out.cloudPass)) out.cloudPass.clear();  // never in clear on disk
  std::string dir = app::dataDir();
  if (std::string err = fsx::mkdirAll(dir); !err.empty()) return err;
  return fsx::writeAtomic(fsx::join(dir, "config.json"), encode(out));
}

}  // namespace

std::string encode(const Settings& s) {
  ojson j = ojson::object();
  putString(j, "updateUrl", s.updateUrl, false);
  putString(j, "startupMode", s.startupMode, false);
  putTri(j, "hotkey", s.hotkey, true);
  putTri(j, "clickOut", s.clickOut, true);
  j["ballX"] = s.ballX;
  j["ballY"] = s.ballY;
  j["fullX"] = s.fullX;
  j["fullY"] = s.fullY;
  j["fullW"] = s.fullW;
  j["fullH"] = s.fullH;
  // Whole scales are written as integers (1, not 1.0).
  if (std::isfinite(s.dpiScale) && s.dpiScale == std::floor(s.dpiScale) && std::fabs(s.dpiScale) < 1e15)
    j["dpiScale"] = static_cast<int64_t>(s.dpiScale);
  else
    j["dpiScale"] = std::isfinite(s.dpiScale) ? s.dpiScale : 0.0;
  putString(j, "frameTop", s.frameTop, true);
  putString(j, "frameEdge", s.frameEdge, true);
  putString(j, "frameSide", s.frameSide, true);
  putString(j, "frameSur", s.frameSur, true);
  putTri(j, "bkAuto", s.bkAuto, false);
  putTri(j, "bkCloud", s.bkCloud, false);
  if (s.bkEvery) j["bkEvery"] = s.bkEvery;
  if (s.bkKeep) j["bkKeep"] = s.bkKeep;
  putString(j, "cloudUrl", s.cloudUrl, true);
  putString(j, "cloudUser", s.cloudUser, true);
  putString(j, "cloudPass", s.cloudPass, true);
  putString(j, "installDir", s.installDir, true);
  putTri(j, "allowClose", s.allowClose, false);
  putString(j, "updateKey", s.updateKey, true);
  putTri(j, "clipHistory", s.clipHistory, false);
  if (s.clipMax) j["clipMax"] = s.clipMax;
  return j.dump(2, ' ', false, ojson::error_handler_t::replace);
}

bool decode(std::string_view text, Settings& s) {
  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!j.is_object()) return false;
  takeString(j, "updateUrl", s.updateUrl);
  takeString(j, "startupMode", s.startupMode);
  takeTri(j, "hotkey", s.hotkey);
  takeTri(j, "clickOut", s.clickOut);
  takeInt(j, "ballX", s.ballX);
  takeInt(j, "ballY", s.ballY);
  takeInt(j, "fullX", s.fullX);
  takeInt(j, "fullY", s.fullY);
  takeInt(j, "fullW", s.fullW);
  takeInt(j, "fullH", s.fullH);
  if (auto it = j.find("dpiScale"); it != j.end() && it->is_number()) {
    double v = it->get<double>();
    if (std::isfinite(v)) s.dpiScale = v;
  }
  takeString(j, "frameTop", s.frameTop);
  takeString(j, "frameEdge", s.frameEdge);
  takeString(j, "frameSide", s.frameSide);
  takeString(j, "frameSur", s.frameSur);
  takeTri(j, "bkAuto", s.bkAuto);
  takeTri(j, "bkCloud", s.bkCloud);
  takeInt(j, "bkEvery", s.bkEvery);
  takeInt(j, "bkKeep", s.bkKeep);
  takeString(j, "cloudUrl", s.cloudUrl);
  takeString(j, "cloudUser", s.cloudUser);
  takeString(j, "cloudPass", s.cloudPass);
  takeString(j, "installDir", s.installDir);
  takeTri(j, "allowClose", s.allowClose);
  takeString(j, "updateKey", s.updateKey);
  takeTri(j, "clipHistory", s.clipHistory);
  takeInt(j, "clipMax", s.clipMax);
  return true;
}

Settings snapshot() {
  std::lock_guard<std::mutex> lock(gLock);
  return gRecord;
}

std::string update(const std::function<void(Settings&)>& change) {
  std::lock_guard<std::mutex> lock(gLock);
  changeLocked(change);
  return saveLocked();
}

void modify(const std::function<void(Settings&)>& change) {
  std::lock_guard<std::mutex> lock(gLock);
  changeLocked(change);
}

std::string startupMode() {
  std::lock_guard<std::mutex> lock(gStartupLock);
  return gStartup;
}

void loadConfig(const std::function<void(Settings&)>& adopt) {
  std::lock_guard<std::mutex> lock(gLock);
  std::string text;
  std::string path = fsx::join(app::dataDir(), "config.json");
  gFirstStart = !fsx::exists(path);
  if (!gFirstStart) {
    bool read = fsx::readFile(path, text, kMaxFile + 1) && text.size() <= kMaxFile;
    if (!(read && decode(text, gRecord))) {
      // Never save defaults over settings we could not read: keep the file
      // aside for the user (or support) to recover.
      std::string aside = path + ".bad-" + std::to_string(std::time(nullptr));
      std::string err = fsx::rename(path, aside);
      if (err.empty()) {
        logLine("config.json could not be read; kept as " + fsx::baseName(aside) + ", starting from defaults");
      } else {
        gKeepOff = true;
        logLine("config.json could not be read and not be moved aside (" + err + "); it is left untouched");
      }
    }
  }
  if (adopt) adopt(gRecord);
  publishLocked();
  saveLocked();
}

std::string saveConfig() {
  std::lock_guard<std::mutex> lock(gLock);
  return saveLocked();
}

bool HotkeyEnabled() { return snapshot().hotkeyEnabled(); }
bool CloseAllowed() { return snapshot().closeAllowed(); }

// Works on a copy, so gLock is not held while the password is being unprotected.
std::string cloudPassword(std::string& err) {
  std::string stored = snapshot().cloudPass;
  return secret::unprotect(stored, err);
}

// Changes only the record passed in, without locking or saving, so it can be used inside the
// callback of update or modify. Empty text removes the password.
void setCloudPassword(Settings& s, std::string_view clear) {
  if (clear.empty()) {
    s.cloudPass.clear();
    return;
  }
  std::string err;
  std::string stored = secret::protect(clear, err);
  // Kept clear in memory only; the next save tries the protection again and
  // never writes it clear.
  s.cloudPass = err.empty() ? stored : std::string(clear);
}

}  // namespace config
