/*
 * Checks how a browser is chosen, started, waited for and recognised, without starting one. Most
 * tests run a table of cases and print the failing input. Where the code under test would ask the
 * system, for a file, a profile lock, the passing of time, a live process or a command line, the
 * test hands in a lambda and answers from its own data. That keeps the lock wait instant and lets
 * the cache test count how often a process is read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "browser/launch.h"
#include "forms/placement.h"

namespace {

// Position and size are divided by the scale, increased by 0.5 and cut toward zero. At 1.5, x 100
// gives 66.67, then 67.17, so 67, and height 880 gives 587. For negatives the cut goes upward:
// -32000 gives -21333.33, then -21332.83, so -21332.
TEST(BrowserLaunch, WindowSwitchesAreDividedByTheScaleRoundedHalfUp) {
  struct Case {
    double scale;
    int x, y, w, h;
    const char* size;
    const char* position;
  };
  const Case cases[] = {
      {1.5, 100, 80, 1170, 768, "--window-size=780,512", "--window-position=67,53"},
      {1.0, 570, 184, 780, 512, "--window-size=780,512", "--window-position=570,184"},
      {1.25, 75, 50, 1650, 1100, "--window-size=1320,880", "--window-position=60,40"},
      // Parked: truncation toward zero after adding 0.5.
      {1.5, -32000, -32000, 1320, 880, "--window-size=880,587", "--window-position=-21332,-21332"},
  };
  for (const auto& c : cases) {
    auto args = browser::launchArgs("P", c.x, c.y, c.w, c.h, c.scale);
    // The checks below go by index, so a switch added or moved in launchArgs must be matched here:
    // 0 is the address, 1 the profile, 9 the size and 10 the position.
    ASSERT_EQ(args.size(), 11u);
    EXPECT_EQ(args[9], c.size) << c.scale;
    EXPECT_EQ(args[10], c.position) << c.scale;
  }
  auto args = browser::launchArgs("C:\\Data Dir\\个人\\profile", 0, 0, 10, 10, 1.0);
  EXPECT_EQ(args[0], "--app=http://127.0.0.1:27140/");
  // The path goes in as it is, with its space and its non-ASCII letters and without quotes.
  EXPECT_EQ(args[1], "--user-data-dir=C:\\Data Dir\\个人\\profile");
}

TEST(BrowserLaunch, StartupRectangleFollowsTheForm) {
  config::Settings valid;
  valid.fullX = 200, valid.fullY = 100, valid.fullW = 1000, valid.fullH = 700;
  config::Settings origin = valid;
  origin.fullX = origin.fullY = 0;
  config::Settings tiny = valid;
  tiny.fullW = 400, tiny.fullH = 900;
  config::Settings wide = valid;
  wide.fullX = 50, wide.fullW = 2000;
  config::Settings offRight = valid;
  offRight.fullX = 1800, offRight.fullY = 900;
  const geom::WH hd{1920, 1080};
  struct Case {
    const char* mode;
    // A reference, so the named settings above must outlive the table.
    const config::Settings& s;
    double scale;
    geom::WH screen;
    placement::LaunchRect want;
  };
  // The bar is centred, (1920 - 780) / 2 = 570, and is 480 + 32 high. On the 1280 by 800 screen
  // its height of 768 leaves y at most 32. A stored size with one bad side loses both: 400 by 900
  // becomes 1320 by 880. A rectangle past the right and bottom edges is moved back, to 1920 - 1000
  // = 920 and 1080 - 700 = 380.
  const Case cases[] = {
      {"bar", valid, 1.0, hd, {570, 184, 780, 512}},
      {"bar", valid, 1.5, {1280, 800}, {55, 32, 1170, 768}},  // y clamped onto the screen
      {"ball", valid, 1.0, hd, {-32000, -32000, 1320, 880}},
      {"hidden", valid, 1.5, hd, {-32000, -32000, 1320, 880}},
      {"full", valid, 1.0, hd, {200, 100, 1000, 700}},
      {"full", origin, 1.0, hd, {60, 40, 1000, 700}},
      {"full", tiny, 1.0, hd, {200, 100, 1320, 880}},
      {"full", tiny, 1.5, hd, {200, 100, 1320, 880}},  // unscaled fallback
      {"full", wide, 1.0, hd, {0, 100, 1920, 700}},  // never wider than the screen
      {"full", offRight, 1.0, hd, {920, 380, 1000, 700}},
      {"Bar", valid, 1.0, hd, {200, 100, 1000, 700}},  // not a form: placed as full
      {"", valid, 1.0, hd, {200, 100, 1000, 700}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(placement::startupLaunchRect(mode::formOrFull(c.mode), c.s, geom::sizesFor(c.scale), c.screen), c.want)
        << c.mode << " at " << c.scale;
  }
}

TEST(BrowserLaunch, BrowserChoiceOrder) {
  const std::string pf86 = "C:\\Program Files (x86)", pf = "C:\\Program Files";
  const std::string edge86 = pf86 + "\\Microsoft\\Edge\\Application\\msedge.exe";
  const std::string edge = pf + "\\Microsoft\\Edge\\Application\\msedge.exe";
  const std::string chrome = pf + "\\Google\\Chrome\\Application\\chrome.exe";
  const std::string chrome86 = pf86 + "\\Google\\Chrome\\Application\\chrome.exe";
  struct Case {
    std::string x86, plain;
    std::set<std::string> files;
    std::string want;
  };
  // The order is Edge under the x86 folder, Edge under the plain one, then Chrome under the plain
  // folder before Chrome under x86. A folder that already ends in a backslash gets no second one.
  // In the last case the relative path is among the existing files, so building it from an unset
  // variable would change the result.
  const Case cases[] = {
      {pf86, pf, {edge86, chrome}, edge86},
      {pf86, pf, {edge, chrome, chrome86}, edge},
      {pf86, pf, {chrome, chrome86}, chrome},
      {pf86, pf, {chrome86}, chrome86},
      {pf86, pf, {}, ""},
      // Another drive: the variables lead, the fixed paths come last.
      {"D:\\PF86", "D:\\PF", {"D:\\PF\\Google\\Chrome\\Application\\chrome.exe", edge86},
       "D:\\PF\\Google\\Chrome\\Application\\chrome.exe"},
      {"D:\\PF86\\", "", {"D:\\PF86\\Microsoft\\Edge\\Application\\msedge.exe"},
       "D:\\PF86\\Microsoft\\Edge\\Application\\msedge.exe"},
      // Unset variables never make a relative path; the fixed paths still count.
      {"", "", {"Microsoft\\Edge\\Application\\msedge.exe", edge}, edge},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    auto got = browser::pickBrowser(browser::windowsBrowserCandidates(c.x86, c.plain), [&](const std::string& p) {
      asked.push_back(p);
      return c.files.count(p) > 0;
    });
    EXPECT_EQ(got, c.want) << c.x86 << " | " << c.plain;
    // An empty path must not even be asked about, whatever the predicate would answer.
    EXPECT_TRUE(std::none_of(asked.begin(), asked.end(), [](const std::string& p) { return p.empty(); }));
  }
}

// A profile lock that is held until `freeAt` ms (−1: never), on a fake clock.
struct FakeLock {
  int freeAt;
  int now = 0;
  int probes = 0;
  bool locked() {
    ++probes;
    // A negative freeAt keeps the lock held for good; otherwise it is free from exactly that
    // moment on.
    return freeAt < 0 || now < freeAt;
  }
  void sleep(int ms) { now += ms; }
};

TEST(BrowserLaunch, LockfileWaitIsBounded) {
  struct Case {
    int freeAt;
    int wantMs;
    int wantRounds;
    bool released;
  };
  // A round is up to 30 waits of 300 ms and then a pause of 700 ms, after which the lock is looked
  // at again. For 1000 the probes at 0, 300, 600 and 900 find it held and the one at 1200 does
  // not. For 9800 the first round ends at 9700 with the lock still held, so one more wait of 300
  // and a pause follow.
  const Case cases[] = {
      {0, 700, 1, true},              // no lock: the 700 ms pause only
      {1000, 1200 + 700, 1, true},    // gone at the 5th probe
      {9500, 9000 + 700, 1, true},    // gone during the round's pause
      {9800, 9700 + 300 + 700, 2, true},     // still held after the pause: a second round
      {-1, 3 * (30 * 300 + 700), 3, false},  // never: about 29 s, then launch anyway
  };
  for (const auto& c : cases) {
    FakeLock l{c.freeAt};
    // Both lambdas work on the same FakeLock, so each sleep moves the clock that the next probe
    // reads.
    auto r = browser::waitProfileRelease([&] { return l.locked(); }, [&](int ms) { l.sleep(ms); });
    EXPECT_EQ(l.now, c.wantMs) << c.freeAt;
    EXPECT_EQ(r.rounds, c.wantRounds) << c.freeAt;
    EXPECT_EQ(r.released, c.released) << c.freeAt;
  }
}

TEST(BrowserLaunch, ChromiumSingletonLockCountsWhileItsProcessLives) {
  auto alive = [](long pid) { return pid == 42; };
  struct Case {
    const char* target;
    bool held;
  };
  // Only a link naming this host and a dead process counts as free. A missing, malformed or
  // overflowing process number counts as held, since nothing proves the owner gone.
  const Case cases[] = {
      {"box-42", true},      {"box-43", false},      {"other-43", true},  // another machine: not ours to judge
      {"my-box-43", true},   {"box-", true},         {"box-4x", true},
      {"", true},            {"box-99999999999", true},
  };
  for (const auto& c : cases) EXPECT_EQ(browser::singletonHeld(c.target, "box", alive), c.held) << c.target;
  // The host name may itself hold a dash, so the process number is what follows the last one.
  EXPECT_FALSE(browser::singletonHeld("my-box-43", "my-box", alive));
}

// Letter case is ignored in both the switch and the path.
TEST(BrowserIdentity, CommandLineNamesTheProfile) {
  const std::string profile = "/home/u/Data/profile";
  EXPECT_TRUE(browser::cmdLineIsOurs("chromium --user-data-dir=/home/u/Data/profile --app=x", profile));
  EXPECT_TRUE(browser::cmdLineIsOurs("CHROMIUM --USER-DATA-DIR=/HOME/U/DATA/PROFILE", profile));
  EXPECT_FALSE(browser::cmdLineIsOurs("chromium --user-data-dir=/home/u/Other/profile", profile));
  EXPECT_FALSE(browser::cmdLineIsOurs("", profile));
  // An unreadable command line is not ours, even though an empty profile would be found in any
  // text.
  EXPECT_FALSE(browser::cmdLineIsOurs("", ""));
}

TEST(BrowserIdentity, CommandLineCacheReadsOnceAndEmptiesPastItsLimit) {
  std::map<uint32_t, int> reads;
  browser::CmdLineCache cache(
      [&](uint32_t pid) {
        ++reads[pid];
        return pid % 2 ? std::string() : "cmd " + std::to_string(pid);
      },
      4);
  EXPECT_EQ(cache.get(2), "cmd 2");
  EXPECT_EQ(cache.get(3), "");  // an unreadable process is remembered too
  EXPECT_EQ(cache.get(2), "cmd 2");
  EXPECT_EQ(cache.get(3), "");
  EXPECT_EQ(reads[2], 1);
  EXPECT_EQ(reads[3], 1);
  for (uint32_t p = 10; p < 13; ++p) cache.get(p);
  // The limit of 4 is tested at the start of a lookup, so a fifth entry can stand until then. The
  // next get empties the cache first, which is why process 2 is read again although it was
  // remembered.
  EXPECT_EQ(cache.size(), 5u);  // more than the limit: the next lookup starts afresh
  cache.get(2);
  EXPECT_EQ(reads[2], 2);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(BrowserIdentity, ProcessTreeFollowsParentLinks) {
  // Each pair is a process and its parent. The walk must remember what it has visited, or 30 and
  // the pair 40 and 41 would keep it going forever.
  const std::vector<std::pair<long, long>> links = {
      {10, 1}, {11, 10}, {12, 10}, {13, 11}, {20, 1}, {21, 20}, {30, 30}, {40, 41}, {41, 40},
  };
  // The order of the tree is not part of the contract, so results with several processes are
  // sorted before comparing.
  auto sorted = [](std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(browser::processTree(10, links)), (std::vector<long>{10, 11, 12, 13}));
  EXPECT_EQ(browser::processTree(13, links), std::vector<long>{13});
  EXPECT_EQ(browser::processTree(30, links), std::vector<long>{30});             // its own parent
  EXPECT_EQ(sorted(browser::processTree(40, links)), (std::vector<long>{40, 41}));  // a loop ends
  // A root that no link mentions still comes back, alone.
  EXPECT_EQ(browser::processTree(99, links), std::vector<long>{99});
}

TEST(BrowserSearch, PosixStandInFindsNoWindows) {
  EXPECT_EQ(browser::enumTop(true), 0u);
  EXPECT_EQ(browser::modeWindow(), 0u);
  EXPECT_TRUE(browser::appWindowPids().empty());
  EXPECT_EQ(browser::closeStaleWindows(), 0);
}

}  // namespace
