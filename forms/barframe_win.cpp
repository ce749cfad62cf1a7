/*
 * Draws the rim around the quick bar in a separate layered popup that follows a target window,
 * either the box or the bare browser window. Syncs and ordinary hides are posted to the popup,
 * whose window procedure does the work on its own thread; entering the bar and urgent hides act
 * directly from the calling thread. Both paths share one locked record of what was last drawn and
 * shown. Nothing appears until the popup has been created and the frame is marked as wanted.
 */
#include "forms/barframe_win.h"

#include <mutex>

#include "forms/barbox_win.h"
#include "forms/browserwin_win.h"
#include "forms/clickout.h"
#include "forms/colors.h"
#include "forms/layered_win.h"
#include "host/pump.h"

namespace barframe {

namespace {

// Leaf lock: never held while another is taken.
std::mutex gLock;
// `wanted` is the request and `shown` the result; `key` and `lastShown` let a sync skip drawing or
// placing that would change nothing.
struct State {
  HWND wnd = nullptr;
  bool wanted = false, shown = false;
  geom::Rect lastShown;
  framepaint::FrameKey key;
  bool keyValid = false;
} gS;

// On a popup this slot sets the owner, not a parent, and the system keeps an owned window above
// its owner.
void setOwner(HWND frame, HWND target) {
  if (reinterpret_cast<HWND>(GetWindowLongPtrW(frame, GWLP_HWNDPARENT)) != target)
    SetWindowLongPtrW(frame, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(target));
}

void hideNow(HWND frame) {
  ShowWindow(frame, SW_HIDE);
  // Locked only after ShowWindow, which can wait on the frame's thread while that thread wants
  // gLock.
  std::lock_guard<std::mutex> l(gLock);
  gS.shown = false;
}

// Drawing and placing are decided apart: a 600x60 bar moved up 100 pixels keeps its key, so only
// the position changes.
void syncTo(HWND frame, HWND target, const geom::Rect& r) {
  setOwner(frame, target);
  setTarget(r);
  framepaint::FrameKey key = keyFor(r);
  bool draw, move;
  {
    std::lock_guard<std::mutex> l(gLock);
    draw = !gS.keyValid || !(gS.key == key);
    move = !gS.shown || !(gS.lastShown == r);
  }
  if (draw) {
    framepaint::Pixels px;
    // Outside the drawable sizes the frame keeps its last picture.
    if (framepaint::frameRender(key, px) && layered::push(frame, layered::Bitmap(px), r)) {
      std::lock_guard<std::mutex> l(gLock);
      // Stored only after a successful push, so a failed one is tried again at the next sync.
      gS.key = key, gS.keyValid = true;
    }
  }
  if (!move) return;
  SetWindowPos(frame, HWND_TOPMOST, r.left, r.top, r.width(), r.height(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
  std::lock_guard<std::mutex> l(gLock);
  gS.lastShown = r, gS.shown = true;
}

LRESULT frameProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kMsgSync: {
      bool wanted;
      {
        std::lock_guard<std::mutex> l(gLock);
        // Read on handling, not posting: a sync queued before hideFrame then hides instead of
        // showing.
        wanted = gS.wanted;
      }
      HWND target = reinterpret_cast<HWND>(wp);
      // Never a rim around nothing: a hidden target (a box the browser left
      // when it ended) keeps the frame hidden too.
      if (!target || !wanted || !IsWindowVisible(target)) {
        hideNow(w);
      } else if (!barbox::settling()) {
        // During settling a sync is dropped, since applyBarBox brings the frame up itself.
        RECT r{};
        if (GetWindowRect(target, &r)) syncTo(w, target, {r.left, r.top, r.right, r.bottom});
      }
      return 0;
    }
    case kMsgHide: hideNow(w); return 0;
    default: return DefWindowProcW(w, msg, wp, lp);
  }
}

HWND frameIfWanted(bool& wanted) {
  std::lock_guard<std::mutex> l(gLock);
  wanted = gS.wanted;
  return gS.wnd;
}

}  // namespace

void createBarFrame() {
  HWND w = layered::createPopup(L"DeskloomFrameWnd", guardedProc<frameProc>,
                                WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  if (!w) return;
  browserwin::dwmInt(w, browserwin::kDwmCorner, browserwin::kCornerSquare);
  browserwin::dwmInt(w, browserwin::kDwmBorder, browserwin::kBorderNone);
  std::lock_guard<std::mutex> l(gLock);
  gS.wnd = w;
}

HWND frameWindow() {
  std::lock_guard<std::mutex> l(gLock);
  return gS.wnd;
}

void wantFrame() {
  std::lock_guard<std::mutex> l(gLock);
  gS.wanted = true;
}

void hideFrame() {
  HWND w;
  {
    std::lock_guard<std::mutex> l(gLock);
    gS.wanted = false;
    w = gS.wnd;
  }
  if (w) PostMessageW(w, kMsgHide, 0, 0);
}

// Leaves `wanted` set, so a later sync may show the frame again.
void hideFrameNow() {
  HWND w = frameWindow();
  if (w) hideNow(w);
}

void syncFrame(HWND target) {
  bool wanted;
  HWND w = frameIfWanted(wanted);
  if (!w || !target) return;
  if (wanted) PostMessageW(w, kMsgSync, reinterpret_cast<WPARAM>(target), 0);
  else PostMessageW(w, kMsgHide, 0, 0);
}

void ensureFrameOwner(HWND target) {
  HWND w = frameWindow();
  if (!w || !target) return;
  setOwner(w, target);
  SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
}

void setTarget(const geom::Rect& r) { clickout::publishBarRect(r); }

framepaint::FrameKey keyFor(const geom::Rect& r) {
  // The box already clips the caption strip; a bare window still includes it, so its rim starts
  // below.
  int band = barbox::boxActive() ? 0 : geom::captionStrip();
  return framepaint::frameKey(r.width(), r.height(), band, colors::frame(), colors::reportTime() != 0,
                              geom::sizes().scale);
}

// `px` must be rendered from `key`, because later syncs trust the recorded key and skip drawing.
// On false the caller falls back to syncFrame.
bool commitFrame(HWND target, const geom::Rect& r, const framepaint::FrameKey& key, const framepaint::Pixels& px) {
  bool wanted;
  HWND w = frameIfWanted(wanted);
  if (!w || !target) return false;
  if (!wanted) {
    PostMessageW(w, kMsgHide, 0, 0);
    return false;
  }
  setOwner(w, target);
  layered::push(w, layered::Bitmap(px), r);
  SetWindowPos(w, HWND_TOPMOST, r.left, r.top, r.width(), r.height(), SWP_SHOWWINDOW | SWP_NOACTIVATE);
  setTarget(r);
  std::lock_guard<std::mutex> l(gLock);
  gS.key = key, gS.keyValid = true, gS.lastShown = r, gS.shown = true;
  return true;
}

}  // namespace barframe
