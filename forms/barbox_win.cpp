#include "forms/barbox_win.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "forms/barframe_win.h"
#include "forms/barshape.h"
#include "forms/browserwin_win.h"
#include "forms/clickout.h"
#include "forms/colors.h"
#include "forms/cover_win.h"
#include "forms/fullbox_win.h"
#include "forms/geometry.h"
#include "forms/keeper.h"
#include "forms/metrics.h"
#include "forms/mode.h"
#include "host/guard.h"
#include "host/log.h"
#include "host/pump.h"

namespace barbox {

using namespace browserwin;
using mode::Form;

namespace {

std::atomic<HWND> gBox{nullptr};
std::atomic<bool> gActive{false};
std::atomic<bool> gSettling{false};
keeper::OnePass gReasserting;
std::atomic<bool> gRegionDirty{false};
std::atomic<int64_t> gBurstUntil{0};
std::atomic<int64_t> gLastDwm{0};
std::atomic<bool> gEmptied{false};  // hidden by a pass that found no browser window

keeper::Guard gGuard;  // started and stopped under the mode lock

constexpr UINT kAsync = SWP_ASYNCWINDOWPOS | SWP_NOZORDER | SWP_NOACTIVATE;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Milliseconds between the marks of a bar entry, for its timing line.
struct Marks {
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  int lap() {
    auto now = std::chrono::steady_clock::now();
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
    last = now;
    return ms;
  }
};
std::atomic<int> gPreWakeMs{0};

// Waits until `done` holds or `ms` have passed on the monotonic clock. A
// count of fixed sleeps overshoots on a loaded machine (each sleep wakes
// late) and adds half a poll to every answer; this checks every 5 ms.
template <class F>
bool waitUntil(int ms, F done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    sleepMs(5);
  }
}

geom::Rect windowRect(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return {r.left, r.top, r.right, r.bottom};
}

int corner(int at96) { return geom::scaled(at96, geom::sizes().scale); }

// The page's surface (the D3D child) rounded at the corners, below the band.
void roundD3D(HWND w, HWND d3d, int width, int height, int top) {
  int t = top;
  if (HWND render = renderChild(w)) {
    int below = windowRect(render).top - windowRect(w).top;
    if (below >= 1 && below <= 199) t = below;
  }
  int c = corner(16);
  HRGN round = CreateRoundRectRgn(0, t, width + 1, height + 1, c, c);
  if (round && !SetWindowRgn(d3d, round, TRUE)) DeleteObject(round);
}

// The caption strip cut away from the browser window, its page surface rounded.
void setBarEdgeRegion(HWND w, int width, int height, int top) {
  HRGN rgn = CreateRectRgn(0, top, width, height);
  if (rgn && !SetWindowRgn(w, rgn, TRUE)) DeleteObject(rgn);
  if (HWND d3d = d3dChild(w)) roundD3D(w, d3d, width, height, top);
}

std::atomic<int64_t> gLastD3D{0};

// The browser lays its D3D child out on its own; where that is not over the
// page, the page's drawn surface shows shifted inside the box. Put back over
// the render child and the whole window, at most every 150 ms (the browser
// may keep moving it), and rounded below the band like the window itself.
void alignD3D(HWND w) {
  HWND d3d = d3dChild(w), render = renderChild(w);
  if (!d3d || !render) return;
  geom::Rect b = windowRect(w), d = windowRect(d3d);
  std::optional<geom::Rect> to = barshape::d3dTarget(b, windowRect(render), d);
  if (!to) return;
  int64_t now = nowNanos();
  if (now - gLastD3D < 150'000'000) return;
  gLastD3D = now;
  SetWindowPos(d3d, nullptr, to->left - b.left, 0, to->width(), to->height(), kAsync);
  roundD3D(w, d3d, b.width(), b.height(), geom::captionStrip());
  logLine("d3d realign: %d,%d %dx%d -> %d,%d %dx%d", d.left, d.top, d.width(), d.height(), to->left, to->top,
          to->width(), to->height());
}

void ensureBarRegion(HWND w) {
  HRGN probe = CreateRectRgn(0, 0, 0, 0);
  bool none = GetWindowRgn(w, probe) == ERROR;
  DeleteObject(probe);
  if (!none) return;
  geom::Rect r = windowRect(w);
  setBarEdgeRegion(w, r.width(), r.height(), geom::captionStrip());
}

// The browser window at (0, −strip) inside the box, bar width × (strip + bar height).
void placeChild(HWND w, UINT flags) {
  const geom::Sizes& z = geom::sizes();
  int strip = geom::captionStrip();
  geom::Rect c = barshape::childRect(strip, z.barW, z.barH);
  SetWindowPos(w, nullptr, c.left, c.top, c.width(), c.height(), flags);
  setBarEdgeRegion(w, z.barW, strip + z.barH, strip);
}

void showBox(HWND box, const geom::Rect& b) {
  SetWindowPos(box, HWND_TOPMOST, b.left, b.top, b.width(), b.height(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

// A page that repaints only when its window changes: one pixel taller and back.
void nudgeHeight(HWND w, UINT lastFlags) {
  const geom::Sizes& z = geom::sizes();
  int strip = geom::captionStrip();
  SetWindowPos(w, nullptr, 0, -strip, z.barW, strip + z.barH + 1, kAsync);
  sleepMs(60);
  SetWindowPos(w, nullptr, 0, -strip, z.barW, strip + z.barH, kAsync | lastFlags);
}

bool freshReport(int64_t since) { return metrics::lastTime() > since; }

LRESULT boxProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ACTIVATE: return 0;
    case WM_ERASEBKGND: {
      RECT r{};
      GetClientRect(w, &r);
      colors::RGB s = colors::frame().surface;
      HBRUSH b = CreateSolidBrush(RGB(s.r, s.g, s.b));
      FillRect(reinterpret_cast<HDC>(wp), &r, b);
      DeleteObject(b);
      return 1;
    }
    default: return DefWindowProcW(w, msg, wp, lp);
  }
}

void boxBurst() {
  gBurstUntil = nowNanos() + 600'000'000;
  keeper::burst([] { return gActive && gBox; }, reassertBox);
}

void startBoxGuard() {
  gGuard.start("boxGuard", std::chrono::milliseconds(400), [] {
    if (gActive && gBox) reassertBox();
  });
}

void stopBoxGuard() { gGuard.stop(); }

// A page that stays silent after entry is nudged once a second, six times at most.
void barWebWatch(HWND w) {
  int64_t start = nowNanos();
  for (int n = 1; n <= 6; ++n) {
    sleepMs(1000);
    if (!mode::curIs(Form::Bar) || !gActive || browserHWND() != w) return;
    if (freshReport(start) && metrics::metricsBar()) return;
    logLine("bar web watchdog: no bar metrics after %ds, nudge", n);
    nudgeHeight(w, SWP_FRAMECHANGED);
    const geom::Sizes& z = geom::sizes();
    int strip = geom::captionStrip();
    setBarEdgeRegion(w, z.barW, strip + z.barH, strip);
    focusWeb(w);
  }
}

}  // namespace

void createBarBox() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = guardedProc<boxProc>;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = L"DeskloomBarBox";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           wc.hInstance, nullptr);
  if (!w) return;
  dwmInt(w, kDwmCorner, kCornerRound);
  gBox = w;
}

HWND boxWindow() { return gBox; }
bool boxActive() { return gActive; }
bool settling() { return gSettling; }
void markRegionDirty() { gRegionDirty = true; }

void preWakeBar(HWND w, Form cur) {
  if (cur == Form::Bar) return;
  if (cur == Form::Hidden)
    SetWindowPos(w, nullptr, -32000, -32000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | SWP_ASYNCWINDOWPOS);
  Marks t;
  int64_t start = nowNanos();
  bool seen = waitUntil(900, [start] { return freshReport(start) && metrics::metricsBar(); });
  int ms = gPreWakeMs = t.lap();
  if (seen)
    logLine("bar pre-wake: web bar frame in %dms", ms);
  else
    logLine("bar pre-wake: timeout, proceed");
}

void attachOwned(HWND w, HWND container) {
  ShowWindow(w, SW_HIDE);
  SetParent(w, container);
  SetWindowLongPtrW(w, GWL_STYLE, childStyle());
  SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  setBrowserToolWindow(w, true);
  dwmInt(w, kDwmBorder, kBorderNone);
  dwmInt(w, kDwmCorner, kCornerSquare);
  // The full window's edge takes the browser window as its owner here once it exists.
  barframe::hideFrameNow();
}

void applyBarBox(HWND w, Form cur) {
  HWND box = gBox;
  const geom::Sizes& z = geom::sizes();
  const geom::Rect b = barshape::boxRect(geom::screenWH(), z.barW, z.barH);
  const bool entering = cur != Form::Bar;
  // Raised before the browser window moves, so neither a shape sync nor the
  // frame acts on a half-made bar.
  if (entering) gSettling = true;
  Marks t;
  int attachMs = 0, pageMs = 0, settleMs = 0;
  bool pageSeen = false;

  attachOwned(w, box);
  dwmInt(w, kDwmCorner, kCornerRound);
  placeChild(w, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  ShowWindow(w, SW_SHOW);
  focusWeb(w);
  gEmptied = false;
  gActive = true;
  guard::go("boxBurst", boxBurst);

  if (entering) {
    buildBarRegion(box);
    barframe::hideFrameNow();
    dwmInt(box, kDwmBorder, kBorderNone);
    // (From the ball: the ball window hides itself once the bar is up.)
    showBox(box, b);
    coverwin::startCoverHold(b);
    coverwin::raiseCover();
    guard::go("boxWake", [w] {
      sleepMs(90);
      if (!gActive || browserHWND() != w) return;
      nudgeHeight(w, 0);
      focusWeb(w);
    });
    attachMs = t.lap();
    int64_t start = nowNanos();
    pageSeen = waitUntil(900, [start] { return freshReport(start) && metrics::metricsBarSized(); });
    pageMs = t.lap();
    // The page's paint after its bar-sized report, and its first colours if
    // it never sent any: the same wait, not one after the other.
    auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(120);
    waitUntil(300, [settled] { return colors::reportTime() != 0 && std::chrono::steady_clock::now() >= settled; });
    settleMs = t.lap();
    SetWindowLongPtrW(w, GWL_STYLE, childStyle());
    placeChild(w, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  gSettling = false;
  showBox(box, b);
  reassertBox();
  dwmInt(box, kDwmCorner, kCornerRound);
  if (!entering) {
    gRegionDirty = true;
    buildBarRegion(box);
  }
  foreground(box);
  focusWeb(w);
  if (!entering) {
    int64_t since = nowNanos();
    waitUntil(300, [since] { return colors::reportTime() > since; });
  }
  SetWindowLongPtrW(w, GWL_STYLE, childStyle());
  placeChild(w, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  dwmInt(box, kDwmBorder, kBorderNone);
  if (colors::reportTime() != 0) dwmInt(box, kDwmBorder, colors::frameEdgeBGR());
  if (entering) {
    buildBarRegion(box);
    // The rim comes up in the same instant as the page, not a sync later.
    framepaint::FrameKey key = barframe::keyFor(b);
    framepaint::Pixels px;
    if (!(framepaint::frameRender(key, px) && barframe::commitFrame(box, b, key, px))) barframe::syncFrame(box);
    gRegionDirty = true;
  } else {
    barframe::syncFrame(box);
  }
  coverwin::startCoverFade(b);
  if (cur == Form::Hidden || cur == Form::Ball) {
    guard::go("revive", [w] { revive(w, Form::Bar); });
  }
  clickout::markBarSince();
  startBoxGuard();
  guard::go("barWebWatch", [w] { barWebWatch(w); });
  if (entering)
    logLine("bar box entry: pre-wake %d, attach %d, page %d%s, settle %d, show %d ms", gPreWakeMs.load(), attachMs,
            pageMs, pageSeen ? "" : " (none)", settleMs, t.lap());
  logLine("apply bar done (box)");
}

void reassertBox() {
  HWND box = gBox;
  if (!box || !gActive) return;
  keeper::OnePass::Turn turn(gReasserting);
  if (!turn) return;
  // Raised before this second look: leaving the bar clears the flag first and
  // then waits for a pass already past it.
  if (!gActive) return;
  HWND w = browserHWND();
  const geom::Sizes& z = geom::sizes();
  if (!w) {
    // The browser is gone (ended, crashed): no empty frame stays on screen
    // while the watchdog brings a new one. The form stays the bar.
    if (IsWindowVisible(box)) {
      logLine("bar box: browser window gone, box hidden");
      gEmptied = true;
      // The frame and the cover first: under Wine the box's hide may hold
      // the tray thread (their owner) for two seconds.
      coverwin::clearCoverNow();
      barframe::hideFrameNow();
      ShowWindow(box, SW_HIDE);
    }
    return;
  }
  int strip = geom::captionStrip();
  bool changed = false;
  if (GetParent(w) != box) {
    if (!gActive) return;
    logLine("bar box: child identity changed, re-attach");
    attachOwned(w, box);
    dwmInt(w, kDwmCorner, kCornerRound);
    placeChild(w, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    ShowWindowAsync(w, SW_SHOW);
    focusWeb(w);
    // With the new browser inside, the box it left empty comes back.
    if (gEmptied.exchange(false)) showBox(box, barshape::boxRect(geom::screenWH(), z.barW, z.barH));
    barframe::syncFrame(box);
    changed = true;
  }
  if (!gSettling && barshape::childStrayed(windowRect(w), windowRect(box), strip, z.barW, z.barH)) {
    if (!gActive) return;
    logLine("bar box: child moved, put back");
    placeChild(w, kAsync);
    changed = true;
  }
  int64_t now = nowNanos();
  if (changed || now < gBurstUntil || now - gLastDwm > 2'000'000'000) {
    dwmInt(w, kDwmBorder, kBorderNone);
    dwmInt(w, kDwmCorner, kCornerRound);
    gLastDwm = now;
  }
  if (GetWindowLongPtrW(w, GWL_STYLE) & WS_CAPTION) {
    if (!gActive) return;
    logLine("bar box: caption back, restyled");
    setStyle(w, childStyle());
    geom::Rect r = windowRect(w);
    setBarEdgeRegion(w, r.width(), r.height(), strip);
    dwmInt(w, kDwmBorder, kBorderNone);
    dwmInt(w, kDwmCorner, kCornerRound);
  }
  ensureBarRegion(w);
  if (!gSettling) alignD3D(w);
  if (!(GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TOPMOST))
    SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

void detachBox(HWND w, bool park) {
  // The keepers go first: a burst or guard pass between the unparenting and
  // the flag would put the browser window back into a hidden box.
  gActive = false;
  gEmptied = false;
  stopBoxGuard();
  gSettling = false;
  gReasserting.waitIdle();
  if (HWND box = gBox) ShowWindow(box, SW_HIDE);
  if (park) {
    SetWindowPos(w, nullptr, -32000, -32000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetParent(w, nullptr);
    SetWindowRgn(w, nullptr, TRUE);
    setStyle(w, popupStyle());
    dwmInt(w, kDwmBorder, kBorderDefault);
    dwmInt(w, kDwmCorner, kCornerDefault);
  } else {
    SetWindowRgn(w, nullptr, TRUE);
  }
  gRegionDirty = true;
}

void stripFrame(HWND w) {
  if (gActive && w == browserHWND()) {
    setStyle(w, childStyle());
    geom::Rect r = windowRect(w);
    setBarEdgeRegion(w, r.width(), r.height(), geom::captionStrip());
  } else {
    setStyle(w, popupStyle());
    dwmInt(w, kDwmCorner, kCornerRound);
    dwmInt(w, kDwmBorder, colors::frameEdgeBGR());
  }
  gRegionDirty = true;
}

void buildBarRegion(HWND w) {
  if (!w) return;
  geom::Rect r = windowRect(w);
  bool box = w == gBox.load();
  int c = corner(box ? 16 : 18);
  HRGN rgn = CreateRoundRectRgn(0, box ? 0 : geom::captionStrip(), r.width() + 1, r.height() + 1, c, c);
  if (rgn && !SetWindowRgn(w, rgn, TRUE)) DeleteObject(rgn);  // the system owns it once set
}

void syncShape() {
  HWND w = browserHWND();
  HWND box = gBox;
  barshape::ShapeState s;
  s.bar = mode::curIs(Form::Bar);
  s.window = w != nullptr;
  if (!s.bar || !s.window) return;
  s.boxExists = box != nullptr;
  s.boxActive = gActive;
  s.settling = gSettling;
  geom::Rect r = windowRect(w);
  s.captionBits = (GetWindowLongPtrW(w, GWL_STYLE) & WS_CAPTION) != 0;
  s.windowH = r.height();
  s.viewportH = metrics::viewportPhysicalH();
  s.strip = geom::captionStrip();
  s.regionDirty = gRegionDirty;
  barshape::ShapeSteps steps = barshape::plan(s);
  const geom::Sizes& z = geom::sizes();
  switch (steps.target) {
    case barshape::Target::None: return;
    case barshape::Target::Box:
      if (steps.strip) {
        int e = *steps.strip;
        geom::setCaptionStrip(e);
        logLine("bar box: caption strip %d", e);
        SetWindowPos(w, nullptr, 0, -e, z.barW, e + z.barH, kAsync);
        setBarEdgeRegion(w, z.barW, e + z.barH, e);
      }
      if (steps.rebuildRegion) {
        gRegionDirty = false;
        buildBarRegion(box);
      }
      barframe::syncFrame(box);
      return;
    case barshape::Target::Bare:
      if (steps.stripFrame) stripFrame(w);
      if (steps.strip) {
        int old = s.strip, e = *steps.strip;
        geom::setCaptionStrip(e);
        // The page viewport keeps its place on screen.
        SetWindowPos(w, nullptr, r.left, r.top + old - e, r.width(), r.height(), kAsync);
      }
      if (steps.rebuildRegion) {
        gRegionDirty = false;
        buildBarRegion(w);
      }
      barframe::syncFrame(w);
      return;
  }
}

void revive(HWND w, Form form) {
  sleepMs(90);
  if (fullwin::reviveInBox(w)) {
  } else if (gActive && browserHWND() == w) {
    nudgeHeight(w, 0);
    gRegionDirty = true;
  } else {
    geom::Rect r = windowRect(w);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    SetWindowPos(w, nullptr, r.left, r.top, r.width() + 1, r.height() + 1, flags);
    sleepMs(60);
    SetWindowPos(w, nullptr, r.left, r.top, r.width(), r.height(), flags);
    if (form != Form::Full) gRegionDirty = true;
  }
  focusWeb(w);
}

}  // namespace barbox
