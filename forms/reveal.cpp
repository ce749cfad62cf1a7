#include "forms/reveal.h"

#include <algorithm>

namespace reveal {

// The paint number is tested for being different, not larger, so a counter that restarted still
// opens the gate.
bool gateOpen(const Report& r, int64_t since, uint64_t p0) { return r.timeNs > since && r.full && r.paint != p0; }

GateResult waitGate(int64_t since, uint64_t p0, const std::function<Report()>& read, const std::function<void()>& nudge,
                    const Clock& clock) {
  GateResult out;
  const int64_t start = clock.nowNs();
  for (int i = 0; i < kPolls; ++i) {
    if (gateOpen(read(), since, p0)) {
      out.ok = true;
      break;
    }
    // With 20 ms sleeps, poll 100 comes after about 2 s and the last of the 250 polls ends at
    // about 5 s.
    if (i == kNudgePoll) {
      out.nudged = true;
      if (nudge) nudge();
    }
    clock.sleep(kPollMs);
  }
  out.ms = (clock.nowNs() - start) / 1000000;
  return out;
}

int recover(int64_t since, const std::function<int64_t()>& lastReportNs, const std::function<bool()>& inFront,
            const std::function<void()>& reload, const Clock& clock) {
  clock.sleep(1500);
  // The front check applies to the first reload only; the second depends on silence alone.
  if (lastReportNs() > since || !inFront()) return 0;
  reload();
  clock.sleep(2000);
  if (lastReportNs() > since) return 1;
  reload();
  return 2;
}

geom::Rect centredFull(int fullW, int fullH, double scale, const geom::Rect& work) {
  int w = fullW, h = fullH;
  if (w < 480 || h < 320) {
    w = geom::scaled(1320, scale);
    h = geom::scaled(880, scale);
  }
  w = std::min(w, work.width()), h = std::min(h, work.height());
  return geom::fitRect(work.left + (work.width() - w) / 2, work.top + (work.height() - h) / 2, w, h, work);
}

}  // namespace reveal
