/*
 * Holds the current window form and lets one change happen at a time. The HTTP handlers, toggleBar
 * and the start-up code reach applyMode, which takes gModeLock, stamps the change times and passes
 * the window work to desktop::changeForm; when that returns false, the form is recorded here
 * through setCur. Readers take the name under gCurLock or compare the atomic index without a lock.
 * gLink has no lock of its own, so linkBrowser has to run before other threads read it.
 */
#include "forms/mode.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

#include "forms/desktop.h"
#include "host/config.h"
#include "host/guard.h"
#include "host/log.h"
#include "host/mono.h"
#include "service/routes.h"
#include "tray/status.h"

namespace mode {

namespace {
std::mutex gCurLock;
std::string gCur = "full";
std::mutex gModeLock;  // outermost: held for a whole change
std::atomic<int64_t> gLastChange{0};
std::atomic<int64_t> gLastChangeMono{0};
// formIndex of gCur, so its start value 2 has to match the "full" above.
std::atomic<int> gCurIndex{2};
BrowserLink gLink;

// Gives each form a small number so that curIs can compare one atomic instead of a string; any
// other name gives -1.
int formIndex(const std::string& m) {
  return m == "bar" ? 0 : m == "ball" ? 1 : m == "full" ? 2 : m == "hidden" ? 3 : -1;
}

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

std::string getCur() {
  std::lock_guard<std::mutex> lock(gCurLock);
  return gCur;
}

// Name and index change together under gCurLock. curIs takes no lock, so it may see the new index
// slightly before or after getCur would return the new name.
void setCur(const std::string& m) {
  std::lock_guard<std::mutex> lock(gCurLock);
  gCur = m;
  gCurIndex = formIndex(m);
}

bool curIs(const char* m) { return gCurIndex.load() == formIndex(m); }

// "ball", "full" and "hidden" all lead to "bar"; only "bar" leads to "ball".
void toggleBar() { applyMode(getCur() == "bar" ? "ball" : "bar"); }

void linkBrowser(BrowserLink link) { gLink = std::move(link); }
const BrowserLink& browserLink() { return gLink; }
uintptr_t browserWindow() { return gLink.window ? gLink.window() : 0; }

bool isForm(const std::string& m) { return m == "bar" || m == "ball" || m == "full" || m == "hidden"; }

int64_t lastChange() { return gLastChange.load(); }
int64_t lastChangeMono() { return gLastChangeMono.load(); }

// Never waits: while a change is running it returns false at once and whileHeld is not called.
// Otherwise changes are held off until whileHeld returns, so whileHeld must not call applyMode
// itself, because the mutex is not recursive.
bool tryHoldLock(const std::function<void()>& whileHeld) {
  std::unique_lock<std::mutex> lock(gModeLock, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  whileHeld();
  return true;
}

void applyMode(const std::string& asked) {
  // A name that is not a form (a stored startupMode "sideways") is "full"
  // throughout: recorded as given, the page would draw nothing it knows.
  const std::string m = isForm(asked) ? asked : "full";
  // Taken before the lock, so the log shows how long a slow earlier change kept this one waiting.
  auto since = std::chrono::steady_clock::now();
  logLine("apply %s request", m.c_str());
  std::lock_guard<std::mutex> lock(gModeLock);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
  if (waited > 50) logLine("apply %s lock waited %dms", m.c_str(), static_cast<int>(waited));
  // Stamped once the lock is held but before the window work, so time spent waiting is left out
  // and a slow change counts from its start.
  gLastChangeMono = mono::nowNs();
  gLastChange = nowNanos();
  // Read under gModeLock, so it is the form the previous change ended with.
  std::string cur = getCur();
  // A change that failed half-way has still been handled by the windows.
  bool handled = true;
  guard::run("applyMode", [&] { handled = desktop::changeForm(m, cur); });
  if (handled) return;
  logLine("mode %s -> %s", cur.c_str(), m.c_str());
  setCur(m);
}

// Any method other than POST is answered as a read. A POST passes its checks before applyMode
// runs, so a bad body or an unknown form changes nothing.
void apiMode(const http::Request& req, http::Response& res) {
  if (req.method != "POST") {
    std::string startup = config::startupMode();
    routes::writeJSON(res, 200,
                      nlohmann::json{{"mode", getCur()},
                                     {"tray", tray::iconAdded()},
                                     {"hotkey", tray::hotkeyRegistered()},
                                     {"hotkeyLabel", tray::hotkeyLabel()},
                                     {"startup", startup.empty() ? "full" : startup}});
    return;
  }
  nlohmann::json j;
  std::string m, err;
  if (!routes::decodeObject(req.body, "mode request", j, err) || !routes::stringMember(j, "mode", m, err))
    return routes::apiErr(res, err);
  if (!isForm(m)) return routes::apiErr(res, kModeError);
  // With closing disallowed, a request for "hidden" becomes "ball", and the reply names "ball" so
  // the page learns which form was applied.
  if (m == "hidden" && !config::CloseAllowed()) m = "ball";
  applyMode(m);
  routes::writeJSON(res, 200, nlohmann::json{{"mode", m}, {"ok", true}});
}

void apiFocus(const http::Request&, http::Response& res) {
  std::string cur = getCur();
  // Leaving "hidden" is a real form change and goes through the mode lock; the other two branches
  // only raise a window and leave the recorded form alone.
  if (cur == "hidden") applyMode("ball");
  else if (cur == "ball") desktop::showBall();
  else desktop::foregroundFull();
  routes::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

void apiMenu(const http::Request&, http::Response& res) {
  if (!tray::openMenu()) return routes::apiErr(res, kModeError);
  routes::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

}  // namespace mode
