/*
 * Works out where the ball goes and turns mouse events into BallStep values for the caller to
 * carry out. A press starts a drag, moves shift the ball, and a release with no real movement arms
 * a timer. When that timer fires the bar opens, unless a double click has cleared due_ first.
 */
#include "tray/ball_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tray {

namespace {
int roundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }
int clampTo(int v, int hi) { return std::min(hi, std::max(0, v)); }
}  // namespace

Pt ballPlace(int ballX, int ballY, int s, double scale, int screenW, int screenH) {
  int x = ballX, y = ballY;
  // At scale 1 on a 1920×1080 screen this gives (1824, 508).
  if (x == 0 && y == 0) {
    x = screenW - roundHalfUp(96 * scale);
    y = screenH / 2 - roundHalfUp(32 * scale);
  }
  return {clampTo(x, screenW - s), clampTo(y, screenH - s)};
}

Pt pageBallMove(Pt window, int width, int height, int dx, int dy, int b, int m, int screenW, int screenH) {
  // ox and oy are the circle's offset inside the window. The clamp applies to the circle and the
  // offset is taken off again, so the window's own corner may be negative.
  const int ox = width > b ? (width - b) / 2 : 0;
  const int oy = height - m > b ? m + (height - m - b) / 2 : m;
  return {clampTo(window.x + ox + dx, screenW - b) - ox, clampTo(window.y + oy + dy, screenH - b) - oy};
}

BallClicks::BallClicks(int doubleClickMs) : wait_(doubleClickMs >= 100 && doubleClickMs <= 5000 ? doubleClickMs : 500) {}

BallStep BallClicks::press(Pt cursor, int64_t) {
  dragging_ = true;
  moved_ = false;
  last_ = cursor;
  return {};
}

BallStep BallClicks::move(Pt p, Pt window, int s, int screenW, int screenH, bool buttonDown) {
  if (!dragging_) return {};
  if (!buttonDown) return captureLost();
  if (p == last_) return {};
  BallStep st;
  const int dx = p.x - last_.x, dy = p.y - last_.y;
  // Judged per step, not in total: two steps of 1 pixel still leave a click, one step of 3 does
  // not.
  if (std::abs(dx) + std::abs(dy) > 2) moved_ = true;
  st.moveTo = Pt{clampTo(window.x + dx, screenW - s), clampTo(window.y + dy, screenH - s)};
  last_ = p;
  return st;
}

BallStep BallClicks::release(int64_t nowMs) {
  BallStep st;
  st.releaseCapture = true;
  st.save = true;
  const bool click = dragging_ && !moved_ && !doubled_;
  dragging_ = false;
  doubled_ = false;
  if (click) {
    st.armTimerMs = wait_;
    due_ = nowMs + wait_;
  }
  return st;
}

BallStep BallClicks::doubleClick() {
  BallStep st;
  st.killTimer = true;
  st.openFull = true;
  due_.reset();
  doubled_ = true;
  return st;
}

BallStep BallClicks::timer() {
  BallStep st;
  st.killTimer = true;
  // A timer message already queued when a double click kills the timer finds due_ empty and opens
  // nothing.
  if (due_) {
    due_.reset();
    st.openBar = true;
  }
  return st;
}

BallStep BallClicks::captureLost() {
  BallStep st;
  if (!dragging_) return st;
  dragging_ = false;
  doubled_ = false;
  // A place already reached is kept.
  st.save = moved_;
  return st;
}

}  // namespace tray
