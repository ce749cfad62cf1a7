#include "forms/cover_win.h"

#include <dwmapi.h>

#include <chrono>
#include <mutex>

#include "forms/browserwin_win.h"
#include "forms/colors.h"
#include "forms/cover.h"
#include "forms/layered_win.h"
#include "host/log.h"
#include "host/pump.h"

namespace coverwin {

namespace {

constexpr UINT_PTR kTimer = 3073;

std::atomic<HWND> gWnd{nullptr};
std::mutex gLock;  // the requested rectangle only
// Holds the latest request alone: if two are posted before the window handles either, both
// messages use the second rectangle.
geom::Rect gRequested;

int64_t nowMs() {
  // A steady clock keeps fades and the watchdog unaffected when the system time is changed.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The machine's window, on the tray thread only.
struct Sheet : cover::Surface {
  layered::Bitmap bmp;
  // Set by render and read by push, so render has to come first.
  geom::Rect at;
  bool render(const geom::Rect& r) override {
    framepaint::Pixels px;
    // Freed before drawing, so a failed render leaves no old bitmap behind.
    bmp.reset();
    if (!framepaint::coverRender(r.width(), r.height(), colors::frame().surface, px)) return false;
    bmp = layered::Bitmap(px);
    at = r;
    return static_cast<bool>(bmp);
  }
  void drop() override { bmp.reset(); }
  void push(int alpha) override { layered::push(gWnd, bmp, at, alpha); }
  void show(const geom::Rect& r) override {
    SetWindowPos(gWnd, HWND_TOPMOST, r.left, r.top, r.width(), r.height(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
  }
  void hide() override { ShowWindow(gWnd, SW_HIDE); }
  void flush() override { DwmFlush(); }
  void log(const char* line) override { logLine("%s", line); }
};

Sheet gSheet;
cover::Machine gMachine(gSheet);

geom::Rect requested() {
  std::lock_guard<std::mutex> l(gLock);
  return gRequested;
}

// One system timer stands for the machine's fade tick and hold watchdog.
void rearm(HWND w) {
  // Stopped first, so no timer is left running when the machine has nothing due.
  KillTimer(w, kTimer);
  int64_t due = gMachine.nextDue();
  if (due < 0) return;
  int64_t wait = due - nowMs();
  // A due time 5 ms past gives -5, which the cast would turn into a huge delay; 1 ms is the least.
  SetTimer(w, kTimer, static_cast<UINT>(wait < 1 ? 1 : wait), nullptr);
}

LRESULT coverProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kMsgHold: gMachine.hold(requested(), nowMs()); rearm(w); return 0;
    case kMsgFade: gMachine.fade(requested(), nowMs()); rearm(w); return 0;
    case kMsgClear: gMachine.clear(); rearm(w); return 0;
    case WM_TIMER:
      if (wp != kTimer) return 0;
      gMachine.advance(nowMs());
      rearm(w);
      return 0;
    default: return DefWindowProcW(w, msg, wp, lp);
  }
}

void request(const geom::Rect& r, UINT msg) {
  HWND w = gWnd;
  if (!w || !geom::rectSane(r)) return;
  {
    std::lock_guard<std::mutex> l(gLock);
    gRequested = r;
  }
  gMachine.active = true;
  PostMessageW(w, msg, 0, 0);
}

}  // namespace

void createCoverWnd() {
  HWND w = layered::createPopup(L"DeskloomCoverWnd", guardedProc<coverProc>,
                                WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_TRANSPARENT);
  if (!w) return;
  browserwin::dwmInt(w, browserwin::kDwmCorner, browserwin::kCornerSquare);
  browserwin::dwmInt(w, browserwin::kDwmBorder, browserwin::kBorderNone);
  // Stored last, so requests from other threads start only once the window is fully set up.
  gWnd = w;
}

HWND coverWindow() { return gWnd; }

void startCoverHold(const geom::Rect& r) { request({r.left, r.top, r.right, r.bottom - 1}, kMsgHold); }
void startCoverFade(const geom::Rect& r) { request(r, kMsgFade); }

void clearCoverNow() {
  if (HWND w = gWnd) SendMessageTimeoutW(w, kMsgClear, 0, 0, SMTO_NORMAL, 1000, nullptr);
}

void raiseCover() {
  if (HWND w = gWnd) SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

}  // namespace coverwin
