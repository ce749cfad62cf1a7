#include <windows.h>
#include <dwmapi.h>

#include <chrono>
#include <thread>

#include "forms/clickout.h"
#include "forms/colors.h"
#include "forms/desktop.h"
#include "forms/formplan.h"
#include "forms/geometry.h"
#include "forms/geometry_win.h"
#include "forms/mode.h"
#include "host/config.h"
#include "host/log.h"
#include "host/win/scoped.h"
#include "tray/thread.h"

// The window work of a form change on the bare browser window. The browser
// is another process: every call on its window is preceded by a probe, and
// where order allows goes asynchronously, so a hung browser never holds the
// mode lock (and with it every later change) for good.
namespace desktop {

namespace {

LONG_PTR gBaseStyle = 0;
bool gBaseTaken = false;
// Set once a change to "full" has placed the window: before that, "full" is
// only the starting record, and the window holds the start-up form's launch
// rectangle (the bar's, say), which must never become the full rectangle.
bool gFullShown = false;

LONG_PTR popupStyle() { return (gBaseStyle & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP; }
LONG_PTR fullStyle() { return gBaseStyle; }

HWND browserHWND() { return reinterpret_cast<HWND>(mode::browserWindow()); }

// False when the window's thread did not answer: at once for a window the
// system already counts as hung, else after about 500 ms, and a second second
// for one that is only slow (a loaded machine, a change still being drawn).
bool answers(HWND w) {
  DWORD_PTR r = 0;
  if (SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &r)) return true;
  return !IsHungAppWindow(w) && SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &r) != 0;
}

constexpr UINT kAsync = SWP_ASYNCWINDOWPOS;

void setStyle(HWND w, LONG_PTR style) {
  SetWindowLongPtrW(w, GWL_STYLE, style);
  SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED | kAsync);
}

void dwmInt(HWND w, DWORD attr, DWORD v) { DwmSetWindowAttribute(w, attr, &v, sizeof v); }

void setBrowserToolWindow(HWND w, bool on) {
  LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
  LONG_PTR want = on ? (ex | WS_EX_TOOLWINDOW) : (ex & ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW));
  if (want == ex) return;
  SetWindowLongPtrW(w, GWL_EXSTYLE, want);
  SetWindowPos(w, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | kAsync);
}

void stripFrame(HWND w) {
  setStyle(w, popupStyle());
  dwmInt(w, 33, 2);
  dwmInt(w, 34, colors::frameEdgeBGR());
}

// The rounded region of the bare bar: the caption strip cut off at the top.
void buildBarRegion(HWND w, int width, int height) {
  const geom::Sizes& z = geom::sizes();
  int corner = geom::scaled(18, z.scale);
  HRGN rgn = CreateRoundRectRgn(0, z.captionStrip, width + 1, height + 1, corner, corner);
  if (rgn && !SetWindowRgn(w, rgn, TRUE)) DeleteObject(rgn);  // the system owns it once set
}

void foreground(HWND w) {
  ShowWindowAsync(w, IsIconic(w) ? SW_RESTORE : SW_SHOW);
  keybd_event(VK_MENU, 0, 0, 0);
  keybd_event(VK_MENU, 0, KEYEVENTF_KEYUP, 0);
  SetForegroundWindow(w);
}

void rememberFull(HWND w) {
  geom::Rect r = geom::normalRect(w);
  if (!geom::rectSane(r)) return;
  std::string err = config::update([&](config::Settings& s) {
    s.fullX = r.left, s.fullY = r.top, s.fullW = r.width(), s.fullH = r.height();
  });
  if (!err.empty()) logLine("apply: full rectangle not saved: %s", err.c_str());
}

struct Target {
  int x, y, w, h;
};

Target target(const std::string& m) {
  const geom::Sizes& z = geom::sizes();
  geom::WH screen = geom::screenWH();
  Target t{};
  if (m == "bar") {
    t.w = z.barW, t.h = z.barH + z.captionStrip;
    t.x = (screen.w - z.barW) / 2, t.y = screen.h * 20 / 100 - z.captionStrip;
  } else {
    config::Settings s = config::snapshot();
    t.w = s.fullW, t.h = s.fullH;
    if (t.w < 480 || t.h < 320) t.w = geom::scaled(1320, z.scale), t.h = geom::scaled(880, z.scale);
    t.x = s.fullX, t.y = s.fullY;
    if (t.x == 0 && t.y == 0) t.x = geom::scaled(60, z.scale), t.y = geom::scaled(40, z.scale);
  }
  geom::XY p = geom::clampXY(t.x, t.y, t.w, t.h, screen);
  t.x = p.x, t.y = p.y;
  return t;
}

void bare(HWND w, const std::string& m, const std::string& cur, const formplan::Plan& p) {
  bool bar = m == "bar";
  if (IsIconic(w)) ShowWindowAsync(w, SW_RESTORE);
  setStyle(w, bar ? popupStyle() : fullStyle());
  if (bar) {
    stripFrame(w);
  } else {
    setBrowserToolWindow(w, false);
    SetWindowRgn(w, nullptr, TRUE);
    dwmInt(w, 33, 0);
    dwmInt(w, 34, 0xFFFFFFFF);
  }
  Target t = target(m);
  RECT wr{};
  GetWindowRect(w, &wr);
  geom::Rect r{wr.left, wr.top, wr.right, wr.bottom};
  if (p.tween && geom::rectSane(r)) {
    for (const geom::Step& s : geom::tweenSteps(r, t.x, t.y, t.w, t.h)) {
      SetWindowPos(w, nullptr, s.x, s.y, s.w, s.h, SWP_NOZORDER | SWP_NOACTIVATE | kAsync);
      if (bar) {
        buildBarRegion(w, s.w, s.h);
        clickout::publishBarRect({s.x, s.y, s.x + s.w, s.y + s.h});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
  }
  HWND after = bar ? HWND_TOPMOST : HWND_NOTOPMOST;
  SetWindowPos(w, after, t.x, t.y, t.w, t.h, SWP_SHOWWINDOW | kAsync);
  if (IsZoomed(w)) {
    ShowWindowAsync(w, SW_RESTORE);
    SetWindowPos(w, after, t.x, t.y, t.w, t.h, SWP_SHOWWINDOW | kAsync);
  }
  if (bar) {
    stripFrame(w);
    buildBarRegion(w, t.w, t.h);
    clickout::publishBarRect({t.x, t.y + geom::sizes().captionStrip, t.x + t.w, t.y + t.h});
  }
  foreground(w);
  if (IsIconic(w)) ShowWindowAsync(w, SW_RESTORE);
  mode::setCur(m);
  if (bar) clickout::markBarSince();
  else gFullShown = true;
  logLine("apply %s done", m.c_str());
  (void)cur;
}

}  // namespace

void syncShape() {}
void showBall() {}
void setBorderColor(uint32_t) {}
void moveBar(int, int) {}
void moveBall(int, int) {}

void foregroundFull() {
  HWND w = browserHWND();
  if (w && answers(w)) foreground(w);
}

bool changeForm(const std::string& m, const std::string& cur) {
  HWND w = browserHWND();
  if (!w) return false;  // recorded by the caller; the browser's return applies it
  if (!answers(w)) {
    // Recovery is the watchdog's: the form is recorded and the lock let go.
    logLine("apply %s: browser window not answering, form recorded", m.c_str());
    mode::setCur(m);
    if (m == "bar") clickout::markBarSince();
    return true;
  }
  logLine("mode %s -> %s", cur.c_str(), m.c_str());
  tray::ensureWinIcon(reinterpret_cast<uintptr_t>(w));
  formplan::Plan p = formplan::plan(m, cur, {});
  if (p.hookOn) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    clickout::markBarEntry(pid, config::snapshot().clickOutEnabled());
  }
  tray::postTray(p.hookOn ? tray::kMsgHookOn : tray::kMsgHookOff);
  mode::setCur(m);
  if (!gBaseTaken) {
    gBaseStyle = GetWindowLongPtrW(w, GWL_STYLE);
    gBaseTaken = true;
  }
  if (p.rememberFull && gFullShown) rememberFull(w);
  switch (p.path) {
    case formplan::Path::Park:
      SetWindowPos(w, nullptr, -32000, -32000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | kAsync);
      setBrowserToolWindow(w, true);
      mode::setCur("ball");
      return true;
    case formplan::Path::Hide:
      ShowWindowAsync(w, SW_HIDE);
      mode::setCur("hidden");
      return true;
    default:
      bare(w, m, cur, p);
      return true;
  }
}

}  // namespace desktop
