#pragma once
#include <cstdint>
#include <functional>

#include "forms/geometry.h"

// The full window's reveal: the gate that keeps the cover up until the page
// proved it painted a fresh frame in the full form, and the recovery that
// reloads a page staying silent afterwards. Time and waiting come in through
// a clock, so both run against a fake one in tests.
namespace reveal {

struct Clock {
  std::function<int64_t()> nowNs;   // a monotonic-enough Unix nanosecond time
  std::function<void(int ms)> sleep;
};

// What the latest metrics report said.
struct Report {
  int64_t timeNs = 0;   // when it arrived (0: never)
  uint64_t paint = 0;   // its paint sequence
  bool full = false;    // the page's form is "full"
};

// Open when a report newer than `since` says "full" with a paint other than p0.
bool gateOpen(const Report& r, int64_t since, uint64_t p0);

constexpr int kPollMs = 20;
constexpr int kPolls = 250;
constexpr int kNudgePoll = 100;

struct GateResult {
  bool ok = false;
  int64_t ms = 0;       // whole milliseconds from the gate's start
  bool nudged = false;
};

// Polls `read` every 20 ms until the gate opens or 250 polls passed; at poll
// 100 it calls `nudge` once.
GateResult waitGate(int64_t since, uint64_t p0, const std::function<Report()>& read, const std::function<void()>& nudge,
                    const Clock& clock);

// After a reveal: 1.5 s later, with no report since `since` and the
// application in front, asks for a reload; 2 s after that, still silent, asks
// again. Returns the number of reloads asked for.
int recover(int64_t since, const std::function<int64_t()>& lastReportNs, const std::function<bool()>& inFront,
            const std::function<void()>& reload, const Clock& clock);

// Where a double click on the tray icon opens the full window: the remembered
// size (or 1320×880 scaled when it is below 480×320) centred in the work area
// and fitted into it.
geom::Rect centredFull(int fullW, int fullH, double scale, const geom::Rect& work);

}  // namespace reveal
