#pragma once
#include <atomic>
#include <cstdint>

#include "forms/geometry.h"

// The cover: an opaque sheet in the page's surface colour laid over a
// rectangle while a form change settles, held until the host knows the page
// has drawn, then faded out in nine steps. The decisions live here, driven by
// a clock, so they are the same for every form that uses the cover; the
// window that shows it only renders, pushes and moves what it is told.
namespace cover {

// Alpha of each fade step; the ninth tick hides the cover.
inline constexpr int kAlpha[9] = {255, 214, 172, 130, 92, 58, 30, 10, 0};
inline constexpr int kTickMs = 16;
inline constexpr int kWatchdogMs = 5500;

// What the state machine asks of the window.
struct Surface {
  virtual ~Surface() = default;
  // Renders and keeps a bitmap for r, replacing any kept one; false: none kept.
  virtual bool render(const geom::Rect& r) = 0;
  virtual void drop() = 0;  // frees the kept bitmap
  virtual void push(int alpha) = 0;
  virtual void show(const geom::Rect& r) = 0;  // top-most at r
  virtual void hide() = 0;
  virtual void flush() = 0;  // lets each fade step reach the screen
  virtual void log(const char* line) = 0;
};

class Machine {
 public:
  explicit Machine(Surface& s) : s_(s) {}

  // Raised by the task asking for a hold or fade before it posts the request;
  // a request that arrives while it is clear (the cover gave up) does nothing.
  std::atomic<bool> active{false};

  // On the window's thread, with the rectangle asked for and the time now.
  void hold(const geom::Rect& r, int64_t nowMs);
  void fade(const geom::Rect& r, int64_t nowMs);
  // Runs the timers due at nowMs (fade ticks, the hold watchdog).
  void advance(int64_t nowMs);
  // Gone at once, whatever it was doing (what it covered has gone).
  void clear() { giveUp(); }
  // When advance must run next; -1 when no timer runs.
  int64_t nextDue() const;

  int step() const { return step_; }
  bool fading() const { return tickAt_ >= 0; }
  bool holding() const { return watchAt_ >= 0; }

 private:
  void giveUp();
  Surface& s_;
  bool kept_ = false;
  geom::Rect keptRect_;
  int step_ = 0;
  int64_t tickAt_ = -1, watchAt_ = -1;
};

}  // namespace cover
