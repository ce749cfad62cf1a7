#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The settings record and config.json. One record per process; every read of
// more than one field, every change and every save go through one lock.
namespace config {

struct Settings {
  std::string updateUrl;
  std::string startupMode;
  std::optional<bool> hotkey;    // unset means on
  std::optional<bool> clickOut;  // unset means on
  int ballX = 0, ballY = 0;
  int fullX = 0, fullY = 0, fullW = 0, fullH = 0;
  double dpiScale = 0;
  std::string frameTop, frameEdge, frameSide, frameSur;
  std::optional<bool> bkAuto;   // unset means on
  std::optional<bool> bkCloud;  // unset means off
  int bkEvery = 0;              // minutes; outside 1–240 counts as 30
  int bkKeep = 0;               // snapshots; outside 1–50 counts as 10
  std::string cloudUrl, cloudUser;
  // As stored in config.json: protected for the current user, or a clear
  // value found in an older file (protected at the next save). Never log it,
  // never return it from a route; use cloudPassword() for a request.
  std::string cloudPass;
  std::string installDir;
  std::optional<bool> allowClose;  // unset means off
  // The update publisher's ECDSA P-256 public key (base64); when set, only
  // signed manifests are taken.
  std::string updateKey;
  std::optional<bool> clipHistory;  // unset means off
  int clipMax = 0;                  // items; outside 1–5000 counts as 500

  bool hotkeyEnabled() const { return hotkey.value_or(true); }
  bool clickOutEnabled() const { return clickOut.value_or(true); }
  bool clipHistoryOn() const { return clipHistory.value_or(false); }
  bool closeAllowed() const { return allowClose.value_or(false); }
  bool backupAuto() const { return bkAuto.value_or(true); }
  bool backupCloud() const { return bkCloud.value_or(false); }
  int backupEvery() const { return bkEvery >= 1 && bkEvery <= 240 ? bkEvery : 30; }
  int backupKeep() const { return bkKeep >= 1 && bkKeep <= 50 ? bkKeep : 10; }
};

// A copy of the whole record, taken under the lock.
Settings snapshot();
// startupMode as stored ("full" on the very first start, until a form is
// chosen), without waiting for a save in progress.
std::string startupMode();
// Applies `change` and saves, both under the lock; returns the save error.
std::string update(const std::function<void(Settings&)>& change);
// Applies `change` without saving (state the next save will carry).
void modify(const std::function<void(Settings&)>& change);

// Reads config.json from the data directory, hands the record to `adopt`
// (repairs for this screen, state that follows the stored values), then
// publishes and saves it, all under the lock.
void loadConfig(const std::function<void(Settings&)>& adopt = {});
// Writes the record; returns the error text, empty on success.
std::string saveConfig();

bool HotkeyEnabled();
bool CloseAllowed();

// The clear password for one cloud request; empty with `err` set when the
// stored form cannot be opened (another user, a lost key).
std::string cloudPassword(std::string& err);
// Stores `clear` protected; empty clears it. Does not save.
void setCloudPassword(Settings& s, std::string_view clear);

// Encoding and decoding of the record, for tests and the loader.
std::string encode(const Settings& s);
// Members of the wrong type are skipped; false when the text is not a JSON object.
bool decode(std::string_view text, Settings& s);

}  // namespace config
