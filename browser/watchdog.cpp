#include "browser/watchdog.h"

#include <limits>

namespace watchdog {

namespace {

using mode::Form;

constexpr const char* kLogHung = "watch: window hung >8s, kill+respawn";
constexpr const char* kLogSilent = "watch: full web silent >12s, kill+respawn";
constexpr const char* kLogNeverSeen = "watch: never seen window, keep ball resident";

// Time since t; "none" is longer ago than any limit.
Ns since(const Observation& o, Ns t) { return t ? o.now - t : std::numeric_limits<Ns>::max(); }

// A form change may itself be waiting on the browser for a while; only a
// young one holds recovery off. A lock held since long ago is a change the
// hung browser blocks, and ending the browser is what frees it.
bool changeYoung(const Observation& o, const waits::Waits& w) {
  return since(o, o.lockHeld ? o.lockSince : o.lastChange) < ns(w.changeGrace);
}

void relaunched(State& s) {
  s.unseen = 0;
  s.seen = false;
  s.miss = 0;
}

void killed(State& s) {
  s.hungSince = 0;
  s.unseen = 0;
  s.seen = false;
  s.restoreForm = false;
}

State noWindow(State s, const Observation& o, std::vector<Action>& out, const waits::Waits& w) {
  s.hungSince = 0;
  if (s.seen) {
    if (++s.miss < 2) return s;
    if (s.quick == 0 && since(o, s.seenAt) < ns(w.quickSeenWithin) && since(o, o.launchTime) < ns(w.quickLaunchWithin)) {
      out.push_back({Act::Launch, o.form});
      ++s.quick;
      relaunched(s);
      // The launch only places a bare window: the form's boxes take it once it shows.
      s.restoreForm = true;
    } else if (s.keep < kKeepMax) {
      // Back to the form the user was in; a browser that failed again since,
      // or one never seen, gets the ball.
      const bool again = s.keep > 0 || s.resident;
      out.push_back({Act::RelaunchKeep, again || o.form == Form::Hidden ? Form::Ball : o.form});
      ++s.keep;
      relaunched(s);
      s.restoreForm = false;  // the respawn applies its form itself
    }
    return s;
  }
  if (++s.unseen > w.neverSeenPolls) {
    out.push_back({Act::Log, kLogNeverSeen});
    out.push_back({Act::BallResident});
    s.resident = true;
    s.quick = 1;
    s.miss = 0;
    s.unseen = 0;
    s.seenAt = o.now;
    s.seen = true;
    s.restoreForm = false;
  }
  return s;
}

}  // namespace

State step(State s, const Observation& o, std::vector<Action>& out, const waits::Waits& w) {
  if (!o.window) return noWindow(s, o, out, w);

  s.miss = 0;
  s.keep = 0;
  s.resident = false;
  const bool first = !s.seen;
  if (first) {
    s.seenAt = o.now;
    out.push_back({Act::CloseExtras});
  }
  // Icon messages go to another process's window: never to one that hangs.
  if (!o.hung) {
    out.push_back({first ? Act::SetIcon : Act::EnsureIcon});
    if (s.restoreForm) {
      out.push_back({Act::ApplyForm, o.form});
      s.restoreForm = false;
    }
  }
  s.seen = true;

  if (!o.hung) {
    s.hungSince = 0;
  } else {
    // Counted through a young change too: the hang's length is what it is.
    if (!s.hungSince) s.hungSince = o.now;
    if (o.now - s.hungSince > ns(w.hung) && !changeYoung(o, w)) {
      out.push_back({Act::Log, kLogHung});
      out.push_back({Act::KillRespawn, o.form == Form::Hidden ? Form::Ball : o.form});
      killed(s);
      return s;
    }
  }

  if (o.form == Form::Full && since(o, o.lastMetrics) > ns(w.silent) && since(o, s.lastSilentKill) > ns(w.silentKillGap) &&
      o.ourWindowInFront && !changeYoung(o, w)) {
    out.push_back({Act::Log, kLogSilent});
    out.push_back({Act::KillRespawn, Form::Full});
    s.lastSilentKill = o.now;
    killed(s);
  }
  return s;
}

}  // namespace watchdog
