#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

#include "browser/watchdog.h"
#include "forms/metrics.h"
#include "forms/mode.h"
#include "host/appinfo.h"
#include "host/config.h"
#include "host/waits.h"
#include "tests/unit/fake_desktop.h"

namespace watchdog {

const char* actName(Act a) {
  switch (a) {
    case Act::Log: return "Log";
    case Act::Launch: return "Launch";
    case Act::ApplyForm: return "ApplyForm";
    case Act::RelaunchKeep: return "RelaunchKeep";
    case Act::BallResident: return "BallResident";
    case Act::CloseExtras: return "CloseExtras";
    case Act::SetIcon: return "SetIcon";
    case Act::EnsureIcon: return "EnsureIcon";
    case Act::KillRespawn: return "KillRespawn";
  }
  return "?";
}

void PrintTo(const Action& a, std::ostream* os) {
  *os << actName(a.act) << "(" << (a.text.empty() ? mode::formName(a.form) : a.text.c_str()) << ")";
}

}  // namespace watchdog

namespace {

using namespace watchdog;

constexpr Ns kStart = 1000 * kSecond;  // monotonic clocks start anywhere
const char* const kHung = "watch: window hung >8s, kill+respawn";
const char* const kSilent = "watch: full web silent >12s, kill+respawn";
const char* const kNeverSeen = "watch: never seen window, keep ball resident";

// Polls 1.2 s apart over an observation a case reshapes between runs.
struct Sim {
  State s;
  Observation o;
  int poll = 0;
  std::vector<std::pair<int, Action>> got;

  Sim() {
    o.now = kStart;
    o.launchTime = kStart;
    o.lastMetrics = kStart;
    o.form = mode::Form::Full;
    o.ourWindowInFront = true;
  }

  // The page reports every second unless a case made it silent.
  bool talking = true;

  void run(int polls = 1) {
    for (int i = 0; i < polls; ++i) {
      ++poll;
      o.now += kPoll;
      if (talking) o.lastMetrics = o.now - kSecond / 2;
      std::vector<Action> acts;
      s = step(s, o, acts);
      for (const Action& a : acts) {
        if (o.hung && (a.act == Act::SetIcon || a.act == Act::EnsureIcon))
          ADD_FAILURE() << "icon work on a hung window at poll " << poll;
        got.emplace_back(poll, a);
      }
    }
  }
  // Until `poll` is reached.
  void runTo(int last) { run(last - poll); }

  void launch() {
    o.launchTime = o.now;
    o.lastMetrics = o.now;
  }
  void change() { o.lastChange = o.now; }
};

using Events = std::vector<std::pair<int, Action>>;

// Every action but the per-poll icon check, which would only repeat itself.
Events telling(const Sim& sim) {
  Events out;
  for (const auto& e : sim.got)
    if (e.second.act != Act::EnsureIcon) out.push_back(e);
  return out;
}

Events sighting(int poll) { return {{poll, {Act::CloseExtras}}, {poll, {Act::SetIcon}}}; }
Events operator+(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* name;
  std::function<void(Sim&)> script;
  Events want;
};

TEST(Watchdog, StepDecisions) {
  const Case cases[] = {
      {"a window gone 4 s after it showed, soon after the launch: relaunched at once, once; the form follows",
       [](Sim& sim) {
         sim.o.form = mode::Form::Bar;
         sim.o.window = true;
         sim.run(3);  // seen at poll 1
         sim.o.window = false;
         sim.run(2);  // gone two polls: 6.0 s after the launch, 4.8 s after the sighting
         sim.launch();
         sim.o.window = true;
         sim.run(2);
         sim.o.window = false;
         sim.run(2);  // the second time it is relaunched, still in the bar
       },
       sighting(1) + Events{{5, {Act::Launch, mode::Form::Bar}}} + sighting(6) + Events{{6, {Act::ApplyForm, mode::Form::Bar}}} +
           Events{{9, {Act::RelaunchKeep, mode::Form::Bar}}}},

      {"one empty poll is not yet gone",
       [](Sim& sim) {
         sim.o.window = true;
         sim.run();
         sim.o.window = false;
         sim.run();
         sim.o.window = true;
         sim.run(3);
       },
       sighting(1)},

      {"gone more than 8 s after it showed: relaunched once, in the form it was in",
       [](Sim& sim) {
         sim.o.window = true;
         sim.run(6);  // seen at 1.2 s
         sim.o.window = false;
         sim.run(2);  // decided at 9.6 s
         sim.run(2);  // no window yet: not seen, so no second relaunch
       },
       sighting(1) + Events{{8, {Act::RelaunchKeep, mode::Form::Full}}}},

      {"a vanished window in form hidden is relaunched into the ball",
       [](Sim& sim) {
         sim.o.form = mode::Form::Hidden;
         sim.o.window = true;
         sim.run(8);
         sim.o.window = false;
         sim.run(2);
       },
       sighting(1) + Events{{10, {Act::RelaunchKeep, mode::Form::Ball}}}},

      {"gone soon after showing but 30 s after the launch: relaunched in its form, not at once",
       [](Sim& sim) {
         sim.run(23);  // a slow start: 27.6 s without a window
         sim.o.window = true;
         sim.run(2);
         sim.o.window = false;
         sim.run(2);  // 32.4 s after the launch
       },
       sighting(24) + Events{{27, {Act::RelaunchKeep, mode::Form::Full}}}},

      {"never seen: the 51st empty poll makes the ball resident, and no quick relaunch follows",
       [](Sim& sim) {
         sim.o.form = mode::Form::Bar;
         sim.run(53);
       },
       Events{{51, {Act::Log, kNeverSeen}}, {51, {Act::BallResident}}, {53, {Act::RelaunchKeep, mode::Form::Ball}}}},

      {"a browser that never shows is relaunched into the ball 6 times, then left; a sighting starts over",
       [](Sim& sim) {
         sim.run(450);
         sim.o.window = true;
         sim.run();
         sim.o.window = false;
         sim.run(2);
       },
       [] {
         Events e;
         // Each round: 51 empty polls, the ball, two more, a relaunch.
         for (int k = 0; k < 6; ++k) {
           e.push_back({51 + 53 * k, {Act::Log, kNeverSeen}});
           e.push_back({51 + 53 * k, {Act::BallResident}});
           e.push_back({53 + 53 * k, {Act::RelaunchKeep, mode::Form::Ball}});
         }
         e.push_back({51 + 53 * 6, {Act::Log, kNeverSeen}});
         e.push_back({51 + 53 * 6, {Act::BallResident}});
         // The window is back (still counted as seen: no new sighting's work), then gone again.
         // Seen in its form ("full" here): back to it.
         return e + Events{{453, {Act::RelaunchKeep, mode::Form::Full}}};
       }()},

      {"hung more than 8 s: killed and respawned in the current form",
       [](Sim& sim) {
         sim.o.form = mode::Form::Bar;
         sim.o.window = true;
         sim.run(2);
         sim.o.hung = true;
         sim.run(8);  // hung since poll 3: 8.4 s at poll 10
       },
       sighting(1) + Events{{10, {Act::Log, kHung}}, {10, {Act::KillRespawn, mode::Form::Bar}}}},

      {"a hung window in form hidden comes back as the ball; its replacement is a new sighting",
       [](Sim& sim) {
         sim.o.form = mode::Form::Hidden;
         sim.o.window = true;
         sim.o.hung = true;
         sim.run(8);
         sim.o.hung = false;
         sim.o.form = mode::Form::Ball;
         sim.run();
       },
       Events{{1, {Act::CloseExtras}}, {8, {Act::Log, kHung}}, {8, {Act::KillRespawn, mode::Form::Ball}}} + sighting(9)},

      {"a hang that ends in time is forgotten",
       [](Sim& sim) {
         sim.o.window = true;
         sim.run();
         sim.o.hung = true;
         sim.run(5);
         sim.o.hung = false;
         sim.run();
         sim.o.hung = true;
         sim.run(5);
       },
       sighting(1)},

      {"hung while a change that began less than 6 s ago runs: waits until the change is 6 s old",
       [](Sim& sim) {
         sim.o.window = true;
         sim.o.hung = true;
         sim.run(6);
         sim.change();  // at poll 6; held for one poll
         sim.o.lockHeld = true;
         sim.o.lockSince = sim.o.now;
         sim.run();
         sim.o.lockHeld = false;
         sim.run(3);  // hung for 10.8 s, but the change is only 4.8 s old
         sim.run();
       },
       Events{{1, {Act::CloseExtras}}, {11, {Act::Log, kHung}}, {11, {Act::KillRespawn, mode::Form::Full}}}},

      {"hung with the mode lock held by a change that began long ago: killed (ending the browser frees it)",
       [](Sim& sim) {
         sim.o.window = true;
         sim.run();
         sim.change();
         sim.o.lockHeld = true;
         sim.o.lockSince = sim.o.now;
         sim.run();
         sim.o.hung = true;
         sim.run(8);
       },
       sighting(1) + Events{{10, {Act::Log, kHung}}, {10, {Act::KillRespawn, mode::Form::Full}}}},

      {"the page silent 12 s in full with our window in front: killed and respawned in full, once in 30 s",
       [](Sim& sim) {
         sim.o.window = true;
         sim.run(2);
         sim.talking = false;  // last report 0.5 s before poll 2
         sim.run(10);          // 12.5 s at poll 12
         sim.launch();  // the respawn counts as a sign of life
         sim.run(26);   // the new page never speaks: silent 13.2 s at poll 23, but the kill was 13.2 s ago
       },
       sighting(1) + Events{{12, {Act::Log, kSilent}}, {12, {Act::KillRespawn, mode::Form::Full}}} + sighting(13) +
           Events{{38, {Act::Log, kSilent}}, {38, {Act::KillRespawn, mode::Form::Full}}}},

      {"silent in bar, ball and hidden, and in full behind another window: left alone",
       [](Sim& sim) {
         sim.o.window = true;
         sim.talking = false;
         for (mode::Form f : {mode::Form::Bar, mode::Form::Ball, mode::Form::Hidden}) {
           sim.o.form = f;
           sim.run(20);
         }
         sim.o.form = mode::Form::Full;
         sim.o.ourWindowInFront = false;
         sim.run(20);
       },
       sighting(1)},

      {"silent in full while a change is young: waits for it to be 6 s old",
       [](Sim& sim) {
         sim.o.window = true;
         sim.talking = false;
         sim.run(9);
         sim.change();  // poll 9, lock free again at once
         sim.run(5);    // 6.0 s later: no longer young
       },
       sighting(1) + Events{{14, {Act::Log, kSilent}}, {14, {Act::KillRespawn, mode::Form::Full}}}},

      {"silent in full with the lock held by a change that began long ago: killed",
       [](Sim& sim) {
         sim.o.window = true;
         sim.change();
         sim.o.lockHeld = true;
         sim.o.lockSince = sim.o.now;
         sim.talking = false;
         sim.run(11);
       },
       sighting(1) + Events{{11, {Act::Log, kSilent}}, {11, {Act::KillRespawn, mode::Form::Full}}}},

      {"a window first seen hung gets no icons until it answers",
       [](Sim& sim) {
         sim.o.window = true;
         sim.o.hung = true;
         sim.run(3);
         sim.o.hung = false;
         sim.run();
       },
       Events{{1, {Act::CloseExtras}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim;
    c.script(sim);
    EXPECT_EQ(telling(sim), c.want);
  }
}

// The icons are checked on every poll of a window that answers.
TEST(Watchdog, IconsKeptOnEveryAnsweringPoll) {
  Sim sim;
  sim.o.window = true;
  sim.run(4);
  int ensures = 0;
  for (const auto& [poll, a] : sim.got) ensures += a.act == Act::EnsureIcon;
  EXPECT_EQ(ensures, 3);
}

// Tests shorten the long waits through CORVALIN_WAITS; what is not a known
// name with a positive whole number keeps its default.
TEST(Waits, ParsesOnlyWhatItKnows) {
  const waits::Waits d;
  waits::Waits w = waits::parse("hung=2000,silent=3000,neverSeen=5,watchPoll=300");
  EXPECT_EQ(w.hung, waits::ms(2000));
  EXPECT_EQ(w.silent, waits::ms(3000));
  EXPECT_EQ(w.neverSeenPolls, 5);
  EXPECT_EQ(w.watchPoll, waits::ms(300));
  EXPECT_EQ(w.changeGrace, d.changeGrace);
  for (const char* bad : {"", "hung", "hung=", "hung=-5", "hung=0", "hung=2s", "hung=1e3", "bogus=100", ",,=,"}) {
    waits::Waits b = waits::parse(bad);
    EXPECT_EQ(b.hung, d.hung) << bad;
    EXPECT_EQ(b.neverSeenPolls, d.neverSeenPolls) << bad;
  }
  EXPECT_EQ(waits::parse("hung=5,hung=7").hung, waits::ms(7));
}

// The step compares against the values it is given, not the defaults.
TEST(Watchdog, ShortenedWaitsAreHonoured) {
  waits::Waits w = waits::parse("hung=2000,neverSeen=3");
  Sim sim;
  sim.o.form = mode::Form::Bar;
  sim.o.window = true;
  std::vector<Action> acts;
  State s;
  for (int poll = 1; poll <= 4; ++poll) {  // hung from poll 2: 2.4 s at poll 4
    sim.o.now += kPoll;
    sim.o.hung = poll >= 2;
    acts.clear();
    s = step(s, sim.o, acts, w);
    if (poll < 4) {
      EXPECT_EQ(std::count(acts.begin(), acts.end(), Action{Act::Log, kHung}), 0) << poll;
    }
  }
  EXPECT_EQ(acts, (std::vector<Action>{{Act::Log, kHung}, {Act::KillRespawn, mode::Form::Bar}}));

  State never;
  Observation none = sim.o;
  none.window = false;
  for (int poll = 1; poll <= 4; ++poll) {
    acts.clear();
    never = step(never, none, acts, w);
  }
  EXPECT_EQ(acts, (std::vector<Action>{{Act::Log, kNeverSeen}, {Act::BallResident}}));
}

// The times the watchdog compares come from the monotonic clock: a step of
// the wall clock (a time sync) moves none of them.
TEST(Watchdog, ItsTimesAreMonotonic) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "corvalin-watchdog-clock";
  std::filesystem::create_directories(dir);
  app::setDataDir(dir.string());
  config::modify([](config::Settings& s) { s = config::Settings{}; });
  fake::desktop() = {};
  auto steady = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  int64_t before = steady();
  metrics::touch();
  mode::applyMode(mode::Form::Ball);
  int64_t after = steady();
  EXPECT_GE(metrics::lastMono(), before);
  EXPECT_LE(metrics::lastMono(), after);
  EXPECT_GE(mode::lastChangeMono(), before);
  EXPECT_LE(mode::lastChangeMono(), after);
  mode::record(mode::Form::Full);
  std::filesystem::remove_all(dir);
}

}  // namespace
