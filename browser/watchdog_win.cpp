#include <windows.h>

#include <chrono>

#include "browser/launch.h"
#include "browser/recovery.h"
#include "browser/watchdog.h"
#include "forms/barbox_win.h"
#include "forms/desktop.h"
#include "forms/metrics.h"
#include "forms/mode.h"
#include "host/guard.h"
#include "host/log.h"
#include "host/mono.h"
#include "host/stop.h"
#include "tray/thread.h"

namespace watchdog {

namespace {

HWND hwnd(browser::Window w) { return reinterpret_cast<HWND>(w); }

// The browser window, or a box of ours holding it (its root: the full box
// once it exists), or the bar box.
bool ourWindowInFront(HWND w) {
  HWND fg = GetForegroundWindow();
  if (!fg) return false;
  return fg == w || fg == GetAncestor(w, GA_ROOT) || fg == barbox::boxWindow();
}

Observation observe(browser::Window w) {
  Observation o;
  o.window = w != 0;
  // Asked before anything is sent to the window: a hung one is not waited on.
  o.hung = o.window && IsHungAppWindow(hwnd(w));
  // Only tried, never waited for; held, no change can store its time meanwhile.
  o.lockHeld = !mode::tryHoldLock([&] { o.lastChange = mode::lastChangeMono(); });
  if (o.lockHeld) o.lockSince = o.lastChange = mode::lastChangeMono();
  o.lastMetrics = metrics::lastMono();
  o.launchTime = browser::launchMono();
  o.form = mode::current();
  o.ourWindowInFront = o.window && ourWindowInFront(hwnd(w));
  o.now = mono::nowNs();
  return o;
}

void carryOut(const Action& a, browser::Window w) {
  switch (a.act) {
    case Act::Log:
      logLine(a.text);
      break;
    case Act::Launch:
      browser::launchBrowser(a.form);
      break;
    case Act::ApplyForm:
      guard::go("restoreForm", [form = a.form] { mode::applyMode(form); });
      break;
    case Act::RelaunchKeep:
      guard::go("relaunchKeep", [form = a.form] { browser::relaunchKeep(form); });
      break;
    case Act::BallResident:
      mode::record(mode::Form::Ball);
      desktop::showBall();
      break;
    case Act::CloseExtras:
      browser::closeExtraWindows();
      break;
    case Act::SetIcon:
      tray::setWinIcon(w);
      break;
    case Act::EnsureIcon:
      tray::ensureWinIcon(w);
      break;
    case Act::KillRespawn:
      browser::killBrowser();
      guard::go("respawn", [form = a.form] { browser::respawn(form); });
      break;
  }
}

}  // namespace

void watchWindow() {
  State s;
  std::vector<Action> todo;
  const waits::Waits& limits = waits::get();
  while (!stop::waitFor(limits.watchPoll)) {
    browser::Window w = browser::modeWindow();
    todo.clear();
    s = step(s, observe(w), todo, limits);
    for (const Action& a : todo) {
      if (stop::stopped()) return;
      carryOut(a, w);
    }
  }
}

}  // namespace watchdog
