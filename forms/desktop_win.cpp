#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "forms/barbox_win.h"
#include "forms/barframe_win.h"
#include "forms/browserwin_win.h"
#include "forms/clickout.h"
#include "forms/colors.h"
#include "forms/cover_win.h"
#include "forms/desktop.h"
#include "forms/formplan.h"
#include "forms/fullbox_win.h"
#include "forms/geometry.h"
#include "forms/geometry_win.h"
#include "forms/metrics.h"
#include "forms/mode.h"
#include "forms/reveal_win.h"
#include "host/config.h"
#include "host/guard.h"
#include "host/log.h"
#include "tray/ball.h"
#include "tray/ball_logic.h"
#include "tray/thread.h"

// The window work of a form change: the bar box takes the browser window in
// form "bar" where it exists, else the bare browser window is shaped. The
// browser is another process: every change starts with a probe, and calls on
// its window go asynchronously where order allows, so a hung browser never
// holds the mode lock (and with it every later change) for good.
namespace desktop {

using namespace browserwin;
using mode::Form;

namespace {

// Set once a change to "full" has placed the window: before that, "full" is
// only the starting record, and the window holds the start-up form's launch
// rectangle (the bar's, say), which must never become the full rectangle.
bool gFullShown = false;

constexpr UINT kAsync = SWP_ASYNCWINDOWPOS;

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

Target target(Form m) {
  const geom::Sizes& z = geom::sizes();
  geom::WH screen = geom::screenWH();
  int strip = geom::captionStrip();
  Target t{};
  if (m == Form::Bar) {
    t.w = z.barW, t.h = z.barH + strip;
    t.x = (screen.w - z.barW) / 2, t.y = screen.h * 20 / 100 - strip;
  } else {
    config::Settings s = config::snapshot();
    t.w = s.fullW, t.h = s.fullH;
    if (t.w < 480 || t.h < 320) t.w = geom::scaled(1320, z.scale), t.h = geom::scaled(880, z.scale);
    t.x = s.fullX, t.y = s.fullY;
    if (t.x == 0 && t.y == 0) t.x = geom::scaled(60, z.scale), t.y = geom::scaled(40, z.scale);
    geom::Rect r = geom::fitRect(t.x, t.y, t.w, t.h, geom::workArea());
    return {r.left, r.top, r.width(), r.height()};
  }
  geom::XY p = geom::clampXY(t.x, t.y, t.w, t.h, screen);
  t.x = p.x, t.y = p.y;
  return t;
}

void bare(HWND w, Form m, const formplan::Plan& p) {
  bool bar = m == Form::Bar;
  if (IsIconic(w)) ShowWindowAsync(w, SW_RESTORE);
  setStyle(w, bar ? popupStyle() : fullStyle());
  if (bar) {
    barbox::stripFrame(w);
  } else {
    setBrowserToolWindow(w, false);
    SetWindowRgn(w, nullptr, TRUE);
    dwmInt(w, kDwmCorner, kCornerDefault);
    dwmInt(w, kDwmBorder, kBorderDefault);
    barframe::hideFrame();
  }
  Target t = target(m);
  RECT wr{};
  GetWindowRect(w, &wr);
  geom::Rect r{wr.left, wr.top, wr.right, wr.bottom};
  if (p.tween && geom::rectSane(r)) {
    if (bar) barframe::ensureFrameOwner(w);
    for (const geom::Step& s : geom::tweenSteps(r, t.x, t.y, t.w, t.h)) {
      SetWindowPos(w, nullptr, s.x, s.y, s.w, s.h, SWP_NOZORDER | SWP_NOACTIVATE | kAsync);
      if (bar) {
        barbox::buildBarRegion(w);
        barframe::setTarget({s.x, s.y, s.x + s.w, s.y + s.h});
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
    barbox::stripFrame(w);
    barbox::markRegionDirty();
    // The window may not have taken its new size yet (the call is asynchronous).
    HRGN rgn = CreateRoundRectRgn(0, geom::captionStrip(), t.w + 1, t.h + 1, geom::scaled(18, geom::sizes().scale),
                                  geom::scaled(18, geom::sizes().scale));
    if (rgn && !SetWindowRgn(w, rgn, TRUE)) DeleteObject(rgn);
    barframe::setTarget({t.x, t.y, t.x + t.w, t.y + t.h});
    barframe::syncFrame(w);
  }
  foreground(w);
  if (IsIconic(w)) ShowWindowAsync(w, SW_RESTORE);
  if (bar) clickout::markBarSince();
  else gFullShown = true;
  logLine("apply %s done", mode::formName(m));
}

// The full box takes the browser window; coming from a form that showed no
// full window, a cover hides it until the page proved a fresh full paint.
void fullBox(HWND w, Form cur, const formplan::Plan& p) {
  Target t = target(Form::Full);
  // A full window asked for again stays where the user put it.
  if (cur == Form::Full && fullwin::active()) {
    RECT b{};
    GetWindowRect(fullwin::boxWindow(), &b);
    if (geom::rectSane({b.left, b.top, b.right, b.bottom}))
      t = {static_cast<int>(b.left), static_cast<int>(b.top), static_cast<int>(b.right - b.left), static_cast<int>(b.bottom - b.top)};
  }
  const geom::Rect r{t.x, t.y, t.x + t.w, t.y + t.h};
  const uint64_t p0 = static_cast<uint64_t>(metrics::paintSeq());
  if (p.reveal) coverwin::startCoverHold(r);
  fullwin::applyFullBox(w, t.x, t.y, t.w, t.h);
  gFullShown = true;
  if (p.reveal) {
    guard::go("revive", [w] { barbox::revive(w, Form::Full); });
    revealwin::finishReveal(w, r, nowNanos(), p0);
  }
  logLine("apply full done (box)");
}

}  // namespace

void createWindows() {
  barbox::createBarBox();
  barframe::createBarFrame();
  coverwin::createCoverWnd();
  fullwin::createFullBox();
}

void syncShape() { barbox::syncShape(); }
void showBall() { tray::showBall(); }

void setBorderColor(uint32_t bgr) {
  if (HWND w = browserHWND()) dwmInt(w, kDwmBorder, bgr);
  if (HWND box = barbox::boxWindow()) dwmInt(box, kDwmBorder, bgr);
}

void moveBar(int dx, int dy) {
  HWND t = barbox::boxActive() ? barbox::boxWindow() : browserHWND();
  if (!t) return;
  RECT r{};
  GetWindowRect(t, &r);
  geom::WH screen = geom::screenWH();
  int w = r.right - r.left, h = r.bottom - r.top;
  int x = std::min(std::max(static_cast<int>(r.left) + dx, 0), screen.w - w);
  int y = std::min(std::max(static_cast<int>(r.top) + dy, 0), screen.h - h);
  SetWindowPos(t, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | (t == barbox::boxWindow() ? 0 : kAsync));
  barframe::syncFrame(t);
}

// The page's own ball drags the browser window: the ball circle, not the
// window, is kept on the screen, and its place is the one the native ball
// shows at next.
void moveBall(int dx, int dy) {
  HWND w = browserHWND();
  if (!w) return;
  RECT r{};
  GetWindowRect(w, &r);
  const geom::Sizes& z = geom::sizes();
  geom::WH screen = geom::screenWH();
  const int width = r.right - r.left, height = r.bottom - r.top;
  const int b = z.ballCircle, m = geom::scaled(32, z.scale);
  const tray::Pt to = tray::pageBallMove({r.left, r.top}, width, height, dx, dy, b, m, screen.w, screen.h);
  const int left = to.x, top = to.y;
  SetWindowPos(w, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE | kAsync);
  if (mode::current() == Form::Ball) barbox::stripFrame(w);
  std::string err = config::update([&](config::Settings& s) { s.ballX = left, s.ballY = top + m; });
  if (!err.empty()) logLine("ball: place not saved: %s", err.c_str());
}

void foregroundFull() { fullwin::foregroundFull(); }

namespace {
// A window that is still starting (a respawn under load) answers soon after:
// the recorded form is applied then, unless another change came first or the
// window went. A hung one never answers and is the watchdog's to end.
void applyWhenAnswering(HWND w, Form m) {
  const int64_t change = mode::lastChangeMono();
  guard::go("applyLate", [w, m, change] {
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (browserHWND() != w || mode::lastChangeMono() != change) return;
      if (!answers(w)) continue;
      logLine("apply %s: browser window answers now, applying", mode::formName(m));
      if (mode::current() == m) mode::applyMode(m);
      return;
    }
  });
}
}  // namespace

bool changeForm(Form m, Form cur) {
  HWND w = browserHWND();
  if (!w) {
    if (m == Form::Hidden || !mode::browserLink().respawn) return false;  // recorded by the caller
    // The browser is gone: started again, it applies this form itself.
    auto respawn = mode::browserLink().respawn;
    guard::go("respawn", [respawn, m] { respawn(m); });
    return true;
  }
  if (!answers(w)) {
    // Recovery is the watchdog's: the form is recorded and the lock let go.
    logLine("apply %s: browser window not answering, form recorded", mode::formName(m));
    mode::record(m);
    if (m == Form::Bar) clickout::markBarSince();
    if (m == Form::Ball) tray::showBall();
    else tray::hideBallNow();
    applyWhenAnswering(w, m);
    return true;
  }
  logLine("mode %s -> %s", mode::formName(cur), mode::formName(m));
  tray::ensureWinIcon(reinterpret_cast<uintptr_t>(w));
  formplan::Windows have;
  have.barBox = barbox::boxWindow() != nullptr;
  have.barBoxActive = barbox::boxActive();
  have.fullBox = fullwin::boxWindow() != nullptr;
  have.fullBoxActive = fullwin::active();
  formplan::Plan p = formplan::plan(m, cur, have);
  if (p.hookOn) {
    barframe::wantFrame();
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    clickout::markBarEntry(pid, config::snapshot().clickOutEnabled());
  } else {
    barframe::hideFrame();
  }
  tray::postTray(p.hookOn ? tray::kMsgHookOn : tray::kMsgHookOff);
  // Recorded before the window work, once: a show still queued then finds it changed.
  mode::record(p.form);
  if (p.hideBall) tray::hideBallNow();
  takeBaseStyle(w);
  if (p.rememberFull && gFullShown) rememberFull(fullwin::active() ? fullwin::boxWindow() : w);
  if (p.detachBox) barbox::detachBox(w, p.detachBoxPark);
  if (p.detachFull) fullwin::detachFullBox(w, p.detachFullPark);
  switch (p.path) {
    case formplan::Path::Box:
      barbox::preWakeBar(w, cur);
      barbox::applyBarBox(w, cur);
      // The bar is up: the ball it stood in for goes (it stayed while the page woke).
      tray::hideBallNow();
      return true;
    case formplan::Path::Park:
      // Shown but never activated: a parked browser taking the foreground
      // would pull it from the ball's menu and from whatever the user was in.
      SetWindowPos(w, nullptr, -32000, -32000, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW | kAsync);
      setBrowserToolWindow(w, true);
      barframe::hideFrame();
      tray::showBall();
      return true;
    case formplan::Path::FullBox:
      fullBox(w, cur, p);
      return true;
    case formplan::Path::Hide:
      ShowWindowAsync(w, SW_HIDE);
      barframe::hideFrame();
      return true;
    default:
      bare(w, p.form, p);
      tray::hideBallNow();  // also "bar" from "ball" without a bar box
      return true;
  }
}

}  // namespace desktop
