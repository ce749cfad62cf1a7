/*
 * Checks the rules that decide how the window changes form, where a restored rectangle lands and
 * when a click counts as outside the bar. The code under test takes values and answers with
 * values, so tables of inputs and expected results suffice and no real window is needed. The click
 * tests share a fixture that holds the bar's rectangle and the answer about the window under the
 * pointer; a test may replace either between calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/clickout.h"
#include "forms/formplan.h"
#include "forms/geometry.h"

namespace {

using formplan::Path;

TEST(FormPlan, BareWindowTransitions) {
  struct Case {
    std::string to, from;
    Path path;
    bool hook, hideBall, remember, tween, reveal;
    std::string form;
  };
  // Each row names the target form first, then the one being left. The hook is on exactly when the
  // target is the bar; rememberFull is set when full is left for another form, and reveal when
  // full is entered from another form. "Bar" with a capital is no form either, so the last row is
  // full to full and sets neither.
  const std::vector<Case> cases = {
      {"bar", "full", Path::Bare, true, true, true, true, false, "bar"},
      {"bar", "ball", Path::Bare, true, false, false, false, false, "bar"},
      {"bar", "hidden", Path::Bare, true, true, false, false, false, "bar"},
      {"bar", "bar", Path::Bare, true, true, false, false, false, "bar"},
      {"ball", "bar", Path::Park, false, false, false, false, false, "ball"},
      {"ball", "full", Path::Park, false, false, true, false, false, "ball"},
      {"full", "bar", Path::Bare, false, true, false, false, true, "full"},
      {"full", "ball", Path::Bare, false, true, false, false, true, "full"},
      {"full", "hidden", Path::Bare, false, true, false, false, true, "full"},
      {"full", "full", Path::Bare, false, true, false, false, false, "full"},
      {"hidden", "full", Path::Hide, false, true, true, false, false, "hidden"},
      // A stored start-up form that is no form is "full" throughout.
      {"sideways", "ball", Path::Bare, false, true, false, false, true, "full"},
      {"Bar", "full", Path::Bare, false, true, false, false, false, "full"},
  };
  for (const Case& c : cases) {
    // Names are read at the edge: one that is no form is "full".
    formplan::Plan p = formplan::plan(mode::formOrFull(c.to), mode::formOrFull(c.from), {});
    SCOPED_TRACE(c.from + " -> " + c.to);
    EXPECT_EQ(std::string(mode::formName(p.form)), c.form);
    EXPECT_EQ(p.path, c.path);
    EXPECT_EQ(p.hookOn, c.hook);
    EXPECT_EQ(p.hideBall, c.hideBall);
    EXPECT_EQ(p.rememberFull, c.remember);
    EXPECT_EQ(p.tween, c.tween);
    EXPECT_EQ(p.reveal, c.reveal);
    EXPECT_FALSE(p.detachBox || p.detachFull);
  }
}

TEST(FormPlan, HandsTheWindowToBoxesThatExist) {
  // The last two flags stand for the full box: with them cleared below, the same change from bar
  // to full gives Path::Bare instead of Path::FullBox.
  formplan::Windows all{true, true, true, true};
  EXPECT_EQ(formplan::plan(mode::Form::Bar, mode::Form::Full, all).path, Path::Box);
  EXPECT_EQ(formplan::plan(mode::Form::Full, mode::Form::Bar, all).path, Path::FullBox);
  formplan::Plan toBall = formplan::plan(mode::Form::Ball, mode::Form::Bar, all);
  EXPECT_TRUE(toBall.detachBox && toBall.detachBoxPark && toBall.detachFull && toBall.detachFullPark);
  formplan::Plan toFull = formplan::plan(mode::Form::Full, mode::Form::Bar, all);
  EXPECT_TRUE(toFull.detachBox && !toFull.detachBoxPark && !toFull.detachFull);
  // Without a full box the bare full window must be a top-level window again.
  formplan::Plan bareFull = formplan::plan(mode::Form::Full, mode::Form::Bar, {true, true, false, false});
  EXPECT_TRUE(bareFull.detachBox && bareFull.detachBoxPark && bareFull.path == Path::Bare);
  formplan::Plan toBar = formplan::plan(mode::Form::Bar, mode::Form::Full, all);
  EXPECT_TRUE(!toBar.detachBox && toBar.detachFull && !toBar.detachFullPark);
}

TEST(Placement, RestoredRectangleFromWorkAreaToScreen) {
  const geom::Rect monitor{0, 0, 1920, 1080};
  const geom::Rect normal{100, 50, 1420, 930};
  struct Case {
    geom::Rect work;
    bool tool;
    geom::Rect want;
  };
  // The shift is the work area's origin less the monitor's. With the work area starting at y = 40,
  // top 50 becomes 90 and bottom 930 becomes 970, so the size is kept.
  for (const Case& c : std::vector<Case>{
           {{0, 0, 1920, 1040}, false, normal},                      // taskbar at the bottom: same
           {{0, 40, 1920, 1080}, false, {100, 90, 1420, 970}},       // at the top
           {{60, 0, 1920, 1080}, false, {160, 50, 1480, 930}},       // at the left
           {{0, 40, 1920, 1080}, true, normal},                      // tool windows keep screen coordinates
       }) {
    EXPECT_EQ(geom::placementToScreen(normal, c.work, monitor, c.tool), c.want);
  }
  // A second monitor to the right: the offset is the work area's within it.
  EXPECT_EQ(geom::placementToScreen({10, 10, 110, 110}, {1920, 30, 3840, 1080}, {1920, 0, 3840, 1080}, false),
            (geom::Rect{10, 40, 110, 140}));
}

struct ClickOut : ::testing::Test {
  // The bar covers x 100 to 879 and y 200 to 711. 10 and 20 are the process ids that the cases
  // below treat as ours and the browser's.
  clickout::Published pub{true, {100, 200, 880, 712}, 10, 20};
  clickout::Under under{true, 99, "Chrome_WidgetWin_1", "Chrome_WidgetWin_1"};
  int asked = 0;
  bool outside(int x, int y) {
    return clickout::outsideBar(x, y, pub, [&](int, int) {
      ++asked;
      return under;
    });
  }
};

TEST_F(ClickOut, OnePixelBeyondEachEdgeIsSparedTwoAreNot) {
  struct Case {
    int x, y;
    bool out;
  };
  // The spared pixel is counted from the last one inside: x = 879 is inside, 880 is one beyond,
  // 881 is two beyond and so outside. On the left the same steps are 100, 99 and 98.
  for (const Case& c : std::vector<Case>{
           {100, 200, false}, {879, 711, false},    // corners inside
           {99, 400, false},  {98, 400, true},      // left
           {880, 400, false}, {881, 400, true},     // right (exclusive edge at 880)
           {500, 199, false}, {500, 198, true},     // top
           {500, 712, false}, {500, 713, true},     // bottom
       }) {
    EXPECT_EQ(outside(c.x, c.y), c.out) << c.x << "," << c.y;
  }
}

TEST_F(ClickOut, WindowsThatNeverCount) {
  struct Case {
    clickout::Under u;
    bool out;
  };
  for (const Case& c : std::vector<Case>{
           {{true, 99, "#32769", "#32769"}, true},                 // the desktop of another process
           {{false, 0, "", ""}, true},                             // nothing there
           {{true, 10, "DeskloomBallWnd", "DeskloomBallWnd"}, false},  // ours
           {{true, 20, "Chrome_WidgetWin_2", "Chrome_WidgetWin_2"}, false},  // the browser's own pop-up
           {{true, 99, "#32768", "#32768"}, false},                // a menu
           {{true, 99, "Shell_TrayWnd", "Shell_TrayWnd"}, false},
           {{true, 99, "TrayNotifyWnd", "Shell_TrayWnd"}, false},
           {{true, 99, "ToolbarWindow32", "Shell_TrayWnd"}, false},  // an icon inside the taskbar
           {{true, 99, "Shell_SecondaryTrayWnd", "Shell_SecondaryTrayWnd"}, false},
           {{true, 99, "NotifyIconOverflowWindow", "NotifyIconOverflowWindow"}, false},
           {{true, 99, "Edit", "Notepad"}, true},                  // another program's window
       }) {
    under = c.u;
    // (20, 20) is 80 pixels left of the bar and 180 above it, so the position alone would count as
    // outside and the row's window decides.
    EXPECT_EQ(outside(20, 20), c.out) << c.u.cls;
  }
  pub.rectSet = false;
  // The same window gave true in the first row, so the unset rectangle is what makes this false.
  under = {true, 99, "#32769", "#32769"};
  EXPECT_FALSE(outside(20, 20)) << "no bar rectangle yet: nothing is outside";
}

TEST(ClickOutGrace, StartsWithTheEntry) {
  // Turns milliseconds into nanoseconds, the unit of both times. The wait is their difference:
  // 5000 - 4650 = 350 is still too soon, 5000 - 4600 = 400 is enough.
  const int64_t ms = 1'000'000;
  EXPECT_TRUE(clickout::settled(5000 * ms, 0, false));
  EXPECT_FALSE(clickout::settled(5000 * ms, 0, true)) << "during the entry";
  EXPECT_FALSE(clickout::settled(5000 * ms, 4700 * ms, false)) << "300 ms after";
  EXPECT_FALSE(clickout::settled(5000 * ms, 4650 * ms, false)) << "350 ms is not yet more than 350";
  EXPECT_TRUE(clickout::settled(5000 * ms, 4600 * ms, false));
}

}  // namespace
