/*
 * Brings the full window into view: blocks on the page's paint reports, starts the cover's fade,
 * then leaves a background task that can reload a silent page. The waiting and retry rules sit in
 * reveal::waitGate and reveal::recover; the code here supplies them with live metrics, window
 * checks, actions and a clock. The same `since` goes to both, so they measure from one moment.
 */
#include "forms/reveal_win.h"

#include <chrono>
#include <thread>

#include "forms/barbox_win.h"
#include "forms/browserwin_win.h"
#include "forms/cover_win.h"
#include "forms/fullbox_win.h"
#include "forms/metrics.h"
#include "forms/reveal.h"
#include "host/guard.h"
#include "host/log.h"

namespace revealwin {

namespace {

const reveal::Clock& realClock() {
  static const reveal::Clock c{browserwin::nowNanos,
                               [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
  return c;
}

void askReload(HWND w) {
  if (HWND box = fullwin::boxWindow()) PostMessageW(box, fullwin::kMsgReload, reinterpret_cast<WPARAM>(w), 0);
}

}  // namespace

void waitFullReveal(HWND w, int64_t since, uint64_t p0) {
  auto read = [] { return reveal::Report{metrics::lastTime(), static_cast<uint64_t>(metrics::paintSeq()), metrics::metricsFull()}; };
  // The revive runs as a detached task, so it does not hold up the gate's polling.
  auto nudge = [w] {
    logLine("full gate: 2s no fresh paint, extra wake nudge");
    guard::go("revive", [w] { barbox::revive(w, mode::Form::Full); });
  };
  reveal::GateResult g = reveal::waitGate(since, p0, read, nudge, realClock());
  logLine("full gate: reveal %dms ok=%s", static_cast<int>(g.ms), g.ok ? "true" : "false");
}

void revealRecover(HWND w, int64_t since) {
  auto inFront = [w] {
    HWND fg = GetForegroundWindow();
    // No foreground window counts as not in front.
    return fg && (fg == w || fg == fullwin::boxWindow() || fg == barbox::boxWindow());
  };
  int asked = 0;
  auto reload = [&] {
    logLine(asked++ == 0 ? "reveal recovery: web silent, reload foreground browser" : "reveal recovery: retry reload");
    askReload(w);
  };
  reveal::recover(since, metrics::lastTime, inFront, reload, realClock());
}

void finishReveal(HWND w, const geom::Rect& r, int64_t since, uint64_t p0) {
  waitFullReveal(w, since, p0);
  // The gate's result is only logged, so the cover fades after a timeout too.
  coverwin::startCoverFade(r);
  guard::go("revealRecover", [w, since] { revealRecover(w, since); });
}

}  // namespace revealwin
