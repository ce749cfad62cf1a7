#include "forms/mode.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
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
std::condition_variable gCurChanged;  // with gCurLock: a held GET /api/mode waits on it
Form gCur = Form::Full;
uint64_t gChanges = 0;  // forms recorded that differ from the one before
std::mutex gModeLock;  // outermost: held for a whole change
std::atomic<int64_t> gLastChange{0};
std::atomic<int64_t> gLastChangeMono{0};
std::atomic<Form> gCurAtomic{Form::Full};
BrowserLink gLink;


int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

const char* formName(Form f) {
  switch (f) {
    case Form::Bar: return "bar";
    case Form::Ball: return "ball";
    case Form::Hidden: return "hidden";
    case Form::Full: break;
  }
  return "full";
}

std::optional<Form> parseForm(std::string_view n) {
  if (n == "bar") return Form::Bar;
  if (n == "ball") return Form::Ball;
  if (n == "full") return Form::Full;
  if (n == "hidden") return Form::Hidden;
  return std::nullopt;
}

bool isForm(std::string_view n) { return parseForm(n).has_value(); }
Form formOrFull(std::string_view n) { return parseForm(n).value_or(Form::Full); }

Form current() {
  std::lock_guard<std::mutex> lock(gCurLock);
  return gCur;
}

void record(Form f) {
  {
    std::lock_guard<std::mutex> lock(gCurLock);
    if (gCur == f) return;
    gCur = f;
    gCurAtomic = f;
    ++gChanges;
  }
  gCurChanged.notify_all();
}

namespace {
// The query's `after`: absent (a plain poll), a count to wait past, or
// present without one ("after=": the count at once, to start from).
struct After {
  bool asked = false;
  std::optional<uint64_t> count;
};
After afterOf(std::string_view q) {
  for (size_t at = 0; at < q.size();) {
    size_t amp = q.find('&', at);
    std::string_view item = q.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at);
    if (item == "after" || item.substr(0, 6) == "after=") {
      After a{true, std::nullopt};
      std::string_view n = item.size() > 6 ? item.substr(6) : std::string_view();
      uint64_t v = 0;
      auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
      if (!n.empty() && ec == std::errc() && end == n.data() + n.size()) a.count = v;
      return a;
    }
    if (amp == std::string_view::npos) break;
    at = amp + 1;
  }
  return {};
}
}  // namespace

std::pair<Form, uint64_t> waitChange(std::optional<uint64_t> after, std::chrono::milliseconds hold) {
  std::unique_lock<std::mutex> lock(gCurLock);
  if (after) gCurChanged.wait_for(lock, hold, [&] { return gChanges != *after; });
  return {gCur, gChanges};
}

bool curIs(Form f) { return gCurAtomic.load() == f; }

void toggleBar() { applyMode(current() == Form::Bar ? Form::Ball : Form::Bar); }

void linkBrowser(BrowserLink link) { gLink = std::move(link); }
const BrowserLink& browserLink() { return gLink; }
uintptr_t browserWindow() { return gLink.window ? gLink.window() : 0; }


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

void applyNamed(const std::string& name) {
  // Recorded as given, a name that is not a form would leave the page
  // nothing it knows to draw.
  applyMode(formOrFull(name));
}

void applyMode(Form f) {
  const char* m = formName(f);
  auto since = std::chrono::steady_clock::now();
  logLine("apply %s request", m);
  std::lock_guard<std::mutex> lock(gModeLock);
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
  if (waited > 50) logLine("apply %s lock waited %dms", m, static_cast<int>(waited));
  gLastChangeMono = mono::nowNs();
  gLastChange = nowNanos();
  Form cur = current();
  // A change that failed half-way has still been handled by the windows.
  bool handled = true;
  guard::run("applyMode", [&] { handled = desktop::changeForm(f, cur); });
  if (handled) return;
  logLine("mode %s -> %s", formName(cur), m);
  record(f);
}

void apiMode(const http::Request& req, http::Response& res) {
  if (req.method != "POST") {
    // With ?after=<change> the answer waits until the form changes from the
    // one that change recorded (at most kHoldMs): the page hears of a change
    // the moment it is recorded, and polls only while this channel is down.
    // A plain poll's answer stays as it always was.
    const After after = afterOf(req.query);
    auto [cur, change] = waitChange(after.count, std::chrono::milliseconds(kHoldMs));
    std::string startup = config::startupMode();
    nlohmann::json j{{"mode", formName(cur)},
                     {"tray", tray::iconAdded()},
                     {"hotkey", tray::hotkeyRegistered()},
                     {"hotkeyLabel", tray::hotkeyLabel()},
                     {"startup", startup.empty() ? "full" : startup}};
    if (after.asked) j["change"] = change;
    routes::writeJSON(res, 200, j);
    return;
  }
  nlohmann::json j;
  std::string m, err;
  if (!routes::decodeObject(req.body, "mode request", j, err) || !routes::stringMember(j, "mode", m, err))
    return routes::apiErr(res, err);
  std::optional<Form> f = parseForm(m);
  if (!f) return routes::apiErr(res, kModeError);
  if (*f == Form::Hidden && !config::CloseAllowed()) f = Form::Ball;
  applyMode(*f);
  routes::writeJSON(res, 200, nlohmann::json{{"mode", formName(*f)}, {"ok", true}});
}

void apiFocus(const http::Request&, http::Response& res) {
  Form cur = current();
  if (cur == Form::Hidden) applyMode(Form::Ball);
  else if (cur == Form::Ball) desktop::showBall();
  else desktop::foregroundFull();
  routes::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

void apiMenu(const http::Request&, http::Response& res) {
  if (!tray::openMenu()) return routes::apiErr(res, kModeError);
  routes::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

}  // namespace mode
