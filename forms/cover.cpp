#include "forms/cover.h"

namespace cover {

void Machine::giveUp() {
  tickAt_ = watchAt_ = -1;
  if (kept_) s_.drop();
  kept_ = false;
  s_.hide();
  active = false;
}

void Machine::hold(const geom::Rect& r, int64_t now) {
  if (!active) return;
  // A fade still running would carry the new hold away with its next ticks
  // and show the very seam the hold is there to hide.
  tickAt_ = -1;
  if (kept_) s_.drop();
  kept_ = s_.render(r);
  if (!kept_) return giveUp();
  keptRect_ = r;
  step_ = 0;
  s_.push(kAlpha[0]);
  s_.show(r);
  watchAt_ = now + kWatchdogMs;
}

void Machine::fade(const geom::Rect& r, int64_t now) {
  if (!active) return;
  watchAt_ = -1;
  // A hold covers one row less than the fade that follows it, so the cover is
  // drawn again at the full rectangle before it fades.
  if (!kept_ || !(keptRect_ == r)) {
    if (kept_) s_.drop();
    kept_ = s_.render(r);
    if (!kept_) return giveUp();
    keptRect_ = r;
    s_.push(kAlpha[0]);
    s_.show(r);
  }
  step_ = 0;
  tickAt_ = now + kTickMs;
}

void Machine::advance(int64_t now) {
  for (;;) {
    bool watch = watchAt_ >= 0 && watchAt_ <= now && (tickAt_ < 0 || watchAt_ <= tickAt_);
    bool tick = !watch && tickAt_ >= 0 && tickAt_ <= now;
    if (watch) {
      int64_t at = watchAt_;
      watchAt_ = -1;
      if (active && kept_) {
        s_.log("cover hold watchdog: force fade");
        step_ = 0;
        tickAt_ = at + kTickMs;
      }
    } else if (tick) {
      if (++step_ >= 9) {
        tickAt_ = -1;
        s_.hide();
        if (kept_) s_.drop();
        kept_ = false;
        active = false;
      } else {
        s_.push(kAlpha[step_]);
        s_.flush();
        tickAt_ += kTickMs;
      }
    } else {
      return;
    }
  }
}

int64_t Machine::nextDue() const {
  if (tickAt_ < 0) return watchAt_;
  if (watchAt_ < 0) return tickAt_;
  return tickAt_ < watchAt_ ? tickAt_ : watchAt_;
}

}  // namespace cover
