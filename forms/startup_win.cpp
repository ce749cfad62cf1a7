/*
 * Puts the browser window where the start-up form wants it, in two passes: one polls for the
 * window and moves it once, the other applies the form through mode::applyMode and then checks
 * that it held. Both give up quietly when no window turns up or a pause reports a stop.
 */
#include <windows.h>

#include <chrono>

#include "forms/geometry.h"
#include "forms/mode.h"
#include "forms/placement.h"
#include "host/log.h"
#include "host/stop.h"

namespace placement {

namespace {
HWND browserHWND() { return reinterpret_cast<HWND>(mode::browserWindow()); }
bool pause(int ms) { return stop::waitFor(std::chrono::milliseconds(ms)); }
}  // namespace

void prePlaceStartup() {
  const mode::Form m = startupForm();
  LaunchRect r = startupLaunchRect(m);
  // 150 tries 40 ms apart give the window about 6 s to appear.
  for (int i = 0; i < 150 && !stop::stopped(); ++i) {
    HWND w = browserHWND();
    if (w) {
      if (IsZoomed(w)) ShowWindowAsync(w, SW_RESTORE);
      // The asynchronous flag posts the request, so a busy browser thread cannot block this one.
      SetWindowPos(w, nullptr, r.x, r.y, r.w, r.h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
      if (m == mode::Form::Ball) {
        LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
        if (!(ex & WS_EX_TOOLWINDOW)) {
          SetWindowLongPtrW(w, GWL_EXSTYLE, ex | WS_EX_TOOLWINDOW);
          // Position and size are ignored here; SWP_FRAMECHANGED makes the new extended style take
          // effect.
          SetWindowPos(w, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_ASYNCWINDOWPOS);
        }
      } else if (m == mode::Form::Hidden) {
        ShowWindowAsync(w, SW_HIDE);
      }
      logLine("startup: pre-placed %s at %d,%d %dx%d", mode::formName(m), r.x, r.y, r.w, r.h);
      return;
    }
    if (pause(40)) return;
  }
}

void waitStartupMode() {
  HWND w = nullptr;
  for (int i = 0; i < 40 && !(w = browserHWND()); ++i)
    if (pause(300)) return;
  if (!w) return;
  const mode::Form m = startupForm();
  if (pause(350)) return;
  mode::applyMode(m);
  if (m == mode::Form::Hidden) return;
  if (pause(800)) return;
  // The handle is fetched again because the window may have gone during the pauses.
  w = browserHWND();
  if (!w) return;
  RECT wr{};
  GetWindowRect(w, &wr);
  if (IsIconic(w) || IsZoomed(w) || !geom::rectSane({wr.left, wr.top, wr.right, wr.bottom})) {
    logLine("startup: placement overridden by browser, re-apply %s", mode::formName(m));
    mode::applyMode(m);
  }
}

}  // namespace placement
