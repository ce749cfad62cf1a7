#pragma once
#include <cstdint>
#include <optional>

// The floating ball's behaviour without its window: where it is shown, and
// what presses, moves, releases and double clicks turn into. The window
// procedure feeds it the messages and carries out the steps it returns.
namespace tray {

struct Pt {
  int x = 0, y = 0;
  bool operator==(const Pt&) const = default;
};

// Where a ball of diameter s shows on a w×h screen: the stored place, or when
// none is stored (0, 0) near the right edge a little above mid-height; always
// wholly on the screen.
Pt ballPlace(int ballX, int ballY, int s, double scale, int screenW, int screenH);

// Where the browser window goes when the page's own ball element is dragged
// by (dx, dy): the window's top-left such that the ball circle (b wide, in
// the middle of the viewport below the browser's band m high) stays wholly on
// the screen, even when the window itself does not.
Pt pageBallMove(Pt window, int width, int height, int dx, int dy, int b, int m, int screenW, int screenH);

// What the window procedure does after a message, in this order.
struct BallStep {
  bool releaseCapture = false;
  bool killTimer = false;
  std::optional<Pt> moveTo;   // the ball's new top-left; also its stored place
  bool save = false;          // write the configuration
  int armTimerMs = 0;         // > 0: start the click timer with this period
  bool openBar = false;       // a single click
  bool openFull = false;      // a double click
};

// Click, double click and drag. A release after a press without a move step
// over 2 pixels waits for a second click for the system's double-click time,
// not less: a double click slower than a shorter wait would open the quick
// bar and then the full window.
class BallClicks {
 public:
  // doubleClickMs: the system's double-click time (GetDoubleClickTime);
  // out-of-range values fall back to 500.
  explicit BallClicks(int doubleClickMs);

  int clickWaitMs() const { return wait_; }
  bool dragging() const { return dragging_; }
  // When the armed click timer fires (ms on the caller's clock), if armed.
  std::optional<int64_t> timerDue() const { return due_; }

  BallStep press(Pt cursor, int64_t nowMs);
  // `window` is the ball's top-left, s its diameter. buttonDown: whether the
  // left button is still down (a lost release ends the drag).
  BallStep move(Pt cursor, Pt window, int s, int screenW, int screenH, bool buttonDown);
  BallStep release(int64_t nowMs);
  BallStep doubleClick();
  BallStep timer();
  // The capture went elsewhere mid-drag: the drag ends, with no click.
  BallStep captureLost();

 private:
  int wait_;
  bool dragging_ = false, moved_ = false, doubled_ = false;
  Pt last_;
  std::optional<int64_t> due_;
};

}  // namespace tray
