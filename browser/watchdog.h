#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "forms/mode.h"
#include "host/waits.h"

// The watchdog: every 1.2 s it looks at the browser window and recovers from
// a window that never comes, vanishes, hangs or whose page falls silent. The
// decisions are one pure step over what a poll saw; the platform task only
// gathers the observation and carries out the actions.
namespace watchdog {

// Monotonic nanoseconds; 0 means "none".
using Ns = int64_t;
inline constexpr Ns kSecond = 1'000'000'000;

// The defaults; a run's own values come from waits::get().
inline constexpr Ns ns(waits::ms v) { return std::chrono::duration_cast<std::chrono::nanoseconds>(v).count(); }
inline constexpr Ns kPoll = ns(waits::Waits{}.watchPoll);
inline constexpr Ns kQuickSeenWithin = ns(waits::Waits{}.quickSeenWithin);
inline constexpr Ns kQuickLaunchWithin = ns(waits::Waits{}.quickLaunchWithin);
inline constexpr int kKeepMax = 6;  // relaunches into the ball in a row
inline constexpr int kNeverSeenPolls = waits::Waits{}.neverSeenPolls;
inline constexpr Ns kHungFor = ns(waits::Waits{}.hung);
inline constexpr Ns kChangeGrace = ns(waits::Waits{}.changeGrace);
inline constexpr Ns kSilentFor = ns(waits::Waits{}.silent);
inline constexpr Ns kSilentKillGap = ns(waits::Waits{}.silentKillGap);

struct Observation {
  Ns now = 0;
  bool window = false;     // a browser window exists
  bool hung = false;       // the system reports it hung
  bool lockHeld = false;   // a form change holds the mode lock
  Ns lockSince = 0;        // when the holding change took the lock
  Ns lastChange = 0;       // when the latest change took the lock
  Ns lastMetrics = 0;      // the page's latest report (or the latest launch)
  Ns launchTime = 0;       // the latest browser launch
  mode::Form form = mode::Form::Full;  // the current form
  bool ourWindowInFront = false;  // the browser window or the box holding it is the foreground
};

struct State {
  bool seen = false;  // the window was seen since the latest relaunch decision
  int miss = 0;       // empty polls in a row while seen
  int unseen = 0;     // empty polls while not seen
  int keep = 0;       // relaunches into the ball since the window was last seen
  int quick = 0;      // quick relaunches done (the never-seen fallback counts as one)
  Ns seenAt = 0;      // first sighting after the latest launch, or the fallback
  Ns hungSince = 0;   // first poll of the current hung stretch
  Ns lastSilentKill = 0;
  bool restoreForm = false;  // a quick relaunch waits for its window to get the form back
  bool resident = false;     // the ball stands in for a window never seen
};

enum class Act {
  Log,           // text
  Launch,        // the quick relaunch, in this task: form
  ApplyForm,     // a form change on a task of its own: form
  RelaunchKeep,  // relaunch on a task of its own: form (the user's, else the ball)
  BallResident,  // "ball" becomes the current mode and the ball shows
  CloseExtras,   // WM_CLOSE to every other window of our browser
  SetIcon,       // our icons on the window
  EnsureIcon,    // our icons on the window unless it still carries them
  KillRespawn,   // end the browser, then respawn(form) on a task of its own
};

struct Action {
  Act act;
  mode::Form form = mode::Form::Full;  // the form it is for
  std::string text;                    // the log line
  Action(Act a) : act(a) {}
  Action(Act a, mode::Form f) : act(a), form(f) {}
  Action(Act a, std::string line) : act(a), text(std::move(line)) {}
  bool operator==(const Action&) const = default;
};

// One poll: the next state, and what to do in order.
State step(State s, const Observation& o, std::vector<Action>& out, const waits::Waits& w = {});

// The watch task: runs until the stop signal (nothing on systems without
// native browser windows).
void watchWindow();

}  // namespace watchdog
