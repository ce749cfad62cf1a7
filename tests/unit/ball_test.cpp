#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tray/ball_logic.h"
#include "tray/ball_render.h"
#include "tray/icons.h"

namespace {

using tray::BallClicks;
using tray::BallStep;
using tray::Pt;

TEST(BallRender, SizesCornersCentreAndPremultipliedBytes) {
  for (auto [scale, size] : {std::pair{1.0, 56}, std::pair{1.25, 70}, std::pair{1.5, 84}}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(tray::ballSize(scale), size);
    for (bool light : {false, true}) {
      std::vector<uint8_t> px = tray::renderBall(size, scale, light);
      ASSERT_EQ(px.size(), static_cast<size_t>(size) * size * 4);
      auto at = [&](int i, int j) { return &px[(static_cast<size_t>(i) * size + j) * 4]; };
      for (auto [i, j] : {std::pair{0, 0}, std::pair{0, size - 1}, std::pair{size - 1, 0}, std::pair{size - 1, size - 1}}) {
        const uint8_t* p = at(i, j);
        EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << "corner " << i << "," << j;
      }
      EXPECT_EQ(at(size / 2, size / 2)[3], 255);
      // Premultiplied: no channel above alpha, and the soft rim has partial alpha.
      int partial = 0;
      for (size_t k = 0; k < px.size(); k += 4) {
        ASSERT_LE(px[k], px[k + 3]);
        ASSERT_LE(px[k + 1], px[k + 3]);
        ASSERT_LE(px[k + 2], px[k + 3]);
        if (px[k + 3] > 0 && px[k + 3] < 255) ++partial;
      }
      EXPECT_GT(partial, size);
    }
  }
  EXPECT_TRUE(tray::renderBall(0, 1.0, false).empty());
  EXPECT_TRUE(tray::renderBall(513, 1.0, false).empty());
}

TEST(BallRender, PaletteFollowsTheSurfaceAndTheMarkIsDrawn) {
  using RGB = std::optional<std::array<uint8_t, 3>>;
  EXPECT_FALSE(tray::ballLight(std::nullopt));
  EXPECT_FALSE(tray::ballLight(RGB{{0x17, 0x23, 0x3D}}));
  EXPECT_TRUE(tray::ballLight(RGB{{0xFF, 0xFF, 0xFF}}));
  EXPECT_TRUE(tray::ballLight(RGB{{0x80, 0x80, 0x80}}));
  EXPECT_FALSE(tray::ballLight(RGB{{0x7F, 0x7F, 0x7F}}));

  const int s = 84;
  std::vector<uint8_t> dark = tray::renderBall(s, 1.5, false), light = tray::renderBall(s, 1.5, true);
  auto lum = [&](const std::vector<uint8_t>& px, int i, int j) {
    const uint8_t* p = &px[(static_cast<size_t>(i) * s + j) * 4];
    return p[0] + p[1] + p[2];
  };
  // A body pixel off the mark: between the star and the hexagon ring, on the
  // horizontal axis (design grid x = 12 + 6).
  const double unit = 0.66 * s / 24;
  const int bi = s / 2, bj = static_cast<int>(s / 2 + 6 * unit);
  ASSERT_FALSE(tray::markGlyph(12 + 6, 12));
  EXPECT_LT(lum(dark, bi, bj), 150);
  EXPECT_GT(lum(light, bi, bj), 600);
  // The star's centre takes the mark's colour, blue-heavy in both palettes.
  const uint8_t* c = &dark[(static_cast<size_t>(s / 2) * s + s / 2) * 4];
  EXPECT_GT(c[0], 200);  // blue
  EXPECT_GT(lum(dark, s / 2, s / 2), lum(dark, bi, bj) + 200);
  EXPECT_LT(lum(light, s / 2, s / 2), lum(light, bi, bj) - 200);
}

TEST(BallPlace, DefaultPlaceAndClamping) {
  EXPECT_EQ(tray::ballPlace(0, 0, 56, 1.0, 1920, 1080), (Pt{1824, 508}));
  EXPECT_EQ(tray::ballPlace(0, 0, 84, 1.5, 1920, 1080), (Pt{1776, 492}));
  EXPECT_EQ(tray::ballPlace(3000, -40, 56, 1.0, 1920, 1080), (Pt{1864, 0}));
  EXPECT_EQ(tray::ballPlace(100, 200, 56, 1.0, 1920, 1080), (Pt{100, 200}));
}

// The page's own ball: the circle (52 wide below a 32 band, in the middle of a
// 120×152 window: 34 in, 66 down) is what stays on a 1280×800 screen.
TEST(BallPlace, PageBallDragKeepsTheCircleOnTheScreen) {
  struct Case {
    const char* name;
    Pt window;
    int w, h, dx, dy;
    Pt want;
  } cases[] = {
      {"plain move", {500, 300}, 120, 152, -7, 12, {493, 312}},
      {"circle stops at the left and top edges", {10, 10}, 120, 152, -200, -200, {-34, -66}},
      {"circle stops at the right and bottom edges", {1100, 600}, 120, 152, 500, 500, {1280 - 52 - 34, 800 - 52 - 66}},
      {"window narrower than the circle", {500, 300}, 40, 60, -600, 0, {0, 300}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tray::pageBallMove(c.window, c.w, c.h, c.dx, c.dy, 52, 32, 1280, 800), c.want) << c.name;
}

// Drives the click machine the way the window does, with a fake clock that
// fires the click timer when it is due.
struct Driver {
  BallClicks m;
  int64_t now = 0;
  Pt window{500, 500};
  std::vector<std::string> opened;
  int saves = 0;
  explicit Driver(int dbl) : m(dbl) {}
  void apply(const BallStep& st) {
    if (st.moveTo) window = *st.moveTo;
    saves += st.save;
    if (st.openBar) opened.push_back("bar");
    if (st.openFull) opened.push_back("full");
  }
  void until(int64_t t) {
    if (m.timerDue() && *m.timerDue() <= t) {
      now = *m.timerDue();
      apply(m.timer());
    }
    now = t;
  }
  void press(int64_t t) { until(t); apply(m.press({600, 600}, t)); }
  void release(int64_t t) { until(t); apply(m.release(t)); }
  void dbl(int64_t t) { until(t); apply(m.doubleClick()); }
};

TEST(BallClicks, SingleAndDoubleClicksAtTheSystemsDoubleClickTime) {
  struct Case {
    const char* what;
    int dblTime;
    int gapMs;  // from the first release to the second press; -1: no second click
    std::vector<std::string> want;
  };
  for (const Case& c : {
           Case{"single", 500, -1, {"bar"}},
           Case{"double 100 ms apart", 500, 100, {"full"}},
           // Slower than the old fixed 240 ms wait, within the system's time.
           Case{"double 350 ms apart", 500, 350, {"full"}},
           Case{"double 350 ms apart, 900 ms system time", 900, 350, {"full"}},
       }) {
    SCOPED_TRACE(c.what);
    Driver d(c.dblTime);
    d.press(0);
    d.release(60);
    if (c.gapMs >= 0) {
      d.dbl(60 + c.gapMs);  // the second press arrives as a double click
      d.release(120 + c.gapMs);
    }
    d.until(10000);
    EXPECT_EQ(d.opened, c.want);
    EXPECT_EQ(d.saves, c.gapMs >= 0 ? 2 : 1) << "every release saves";
  }
  // A single click opens the bar only once the double-click time has passed.
  Driver d(500);
  d.press(0);
  d.release(50);
  d.until(549);
  EXPECT_TRUE(d.opened.empty());
  d.until(550);
  EXPECT_EQ(d.opened, std::vector<std::string>{"bar"});
  EXPECT_EQ(BallClicks(0).clickWaitMs(), 500);
  EXPECT_EQ(BallClicks(400).clickWaitMs(), 400);
}

TEST(BallClicks, DragsMoveWithinTheScreenAndSmallStepsStillClick) {
  // Steps of 2 pixels move the ball and still count as a click.
  Driver small(500);
  small.press(0);
  for (int k = 1; k <= 5; ++k) small.apply(small.m.move({600 + 2 * k, 600}, small.window, 56, 1920, 1080, true));
  EXPECT_EQ(small.window, (Pt{510, 500}));
  small.release(100);
  small.until(2000);
  EXPECT_EQ(small.opened, std::vector<std::string>{"bar"});

  // One larger step is a drag: no click; the ball stops at the screen's edge.
  Driver big(500);
  big.press(0);
  big.apply(big.m.move({-2000, 600}, big.window, 56, 1920, 1080, true));
  EXPECT_EQ(big.window, (Pt{0, 500}));
  big.apply(big.m.move({-2000, 600}, big.window, 56, 1920, 1080, true));  // no change, no step
  big.release(100);
  big.until(2000);
  EXPECT_TRUE(big.opened.empty());
  EXPECT_EQ(big.saves, 1);
}

TEST(BallClicks, ALostCaptureOrButtonEndsTheDrag) {
  for (bool byCapture : {true, false}) {
    SCOPED_TRACE(byCapture ? "capture changed" : "button found up");
    Driver d(500);
    d.press(0);
    d.apply(d.m.move({650, 600}, d.window, 56, 1920, 1080, true));
    EXPECT_EQ(d.window, (Pt{550, 500}));
    if (byCapture) d.apply(d.m.captureLost());
    else d.apply(d.m.move({700, 600}, d.window, 56, 1920, 1080, false));
    EXPECT_FALSE(d.m.dragging());
    EXPECT_EQ(d.saves, 1) << "the place reached is kept";
    // The pointer goes on moving: the ball stays.
    d.apply(d.m.move({900, 900}, d.window, 56, 1920, 1080, true));
    EXPECT_EQ(d.window, (Pt{550, 500}));
    d.until(2000);
    EXPECT_TRUE(d.opened.empty());
  }
}

}  // namespace
