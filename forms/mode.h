#pragma once
#include <cstdint>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "service/http.h"

// The window form and the one operation that changes it.
namespace mode {

// The window forms. Their names ("bar", "ball", "full", "hidden") are for the
// edges only: routes, settings, the log and the layers below that cannot see
// this type.
enum class Form { Bar, Ball, Full, Hidden };
const char* formName(Form f);
std::optional<Form> parseForm(std::string_view name);
bool isForm(std::string_view name);
// A name that is not a form (a stored startupMode "sideways") is "full".
Form formOrFull(std::string_view name);

// The current form; "full" until the first change.
Form current();
// Recorded by the code that reached the form, once per change.
void record(Form f);
// The current form compared without a lock (the mouse hook must never wait).
bool curIs(Form f);

// "未知窗口模式": the error of an unknown form name.
inline constexpr const char* kModeError = "未知窗口模式";

// Changes the form, one change at a time under the mode lock; returns when the
// change is complete. The window work is desktop::changeForm's; where there
// are no window forms the change is recorded and logged only.
void applyMode(Form f);
// The same for a form's name (routes, the tray, settings): not a form is "full".
void applyNamed(const std::string& name);
// "ball" from the quick bar, else the quick bar (hotkey, tray click).
void toggleBar();

// What the form change needs of the browser layer above; app/ links it in
// before serving starts. Unset members mean "no browser".
struct BrowserLink {
  std::function<uintptr_t()> window;                // the browser window, 0 when none
  std::function<uintptr_t(uintptr_t)> renderChild;  // its page's child window
  std::function<uintptr_t(uintptr_t)> d3dChild;     // the child its page is composed into
  // Starts the browser again and applies the form once its window exists (a
  // task of its own; one at a time).
  std::function<void(Form form)> respawn;
};
void linkBrowser(BrowserLink link);
const BrowserLink& browserLink();
uintptr_t browserWindow();

// Unix nanoseconds of the last time a change took the mode lock.
int64_t lastChange();
// The same moment on the monotonic clock, for elapsed-time decisions.
int64_t lastChangeMono();
// True while a change holds the lock (the watchdog only tries it).
bool tryHoldLock(const std::function<void()>& whileHeld);

// The current form and the count of recorded changes, once that count is no
// longer `after` or `hold` passed (at once without `after`).
std::pair<Form, uint64_t> waitChange(std::optional<uint64_t> after, std::chrono::milliseconds hold);
inline constexpr int kHoldMs = 25000;

// GET: the current form, the count of its changes and the tray's state
// (?after=<count>: held until the count moves); POST {"mode": ...}: a change.
void apiMode(const http::Request& req, http::Response& res);
// Brings the running instance forward: "hidden" becomes "ball", the ball is
// shown, any other form's window comes to the foreground.
void apiFocus(const http::Request& req, http::Response& res);
// Opens the tray menu; kModeError without a tray window.
void apiMenu(const http::Request& req, http::Response& res);

}  // namespace mode
