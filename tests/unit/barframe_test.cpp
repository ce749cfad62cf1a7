#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "forms/barshape.h"
#include "forms/cover.h"
#include "forms/framepaint.h"

namespace {

using framepaint::alphaOf;
using framepaint::blueOf;
using framepaint::greenOf;
using framepaint::redOf;

const colors::Frame kColours{{0x10, 0x20, 0xF0}, {0xFF, 0x00, 0x80}, {0x00, 0xE0, 0x10}, {0x30, 0x90, 0x50}};

framepaint::Pixels render(int w, int h, int band = 0, bool reported = true, double scale = 1.0) {
  framepaint::Pixels p;
  EXPECT_TRUE(framepaint::frameRender(framepaint::frameKey(w, h, band, kColours, reported, scale), p));
  return p;
}

// The boxed quick bar at 96 dpi: the hole runs x 8…772, y 0…465, with hole
// corners of radius 8; the rim outside it is opaque.
TEST(FrameRender, HoleAndRimOfTheBoxedBar) {
  framepaint::Pixels p = render(780, 480);
  ASSERT_EQ(p.px.size(), 780u * 480u);
  struct Case {
    int x, y;
    bool hole;
  };
  for (const Case& c : std::vector<Case>{
           {8, 100, true}, {771, 100, true}, {7, 100, false}, {772, 100, false},  // side bands 8 wide
           {400, 0, true}, {400, 464, true}, {400, 465, false},                    // bottom band from 465
           {390, 240, true},
           // Hole corners: radius 8 about (16, 8) at the top and (16, 457) at the bottom.
           {8, 0, false}, {9, 1, false}, {11, 3, true}, {16, 0, true}, {8, 8, true},
           {8, 464, false}, {16, 464, true}, {771, 0, false}, {763, 0, true},
       }) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(alphaOf(p.at(c.x, c.y)) == 0, c.hole);
    if (!c.hole && c.y > 8 && c.y < 470) {
      EXPECT_EQ(alphaOf(p.at(c.x, c.y)), 255);
    }
  }
}

TEST(FrameRender, OuterCornersAreSoftAndTheRimRingIsTheEdgeColour) {
  framepaint::Pixels p = render(780, 480);
  // The outermost ring takes the edge colour where it is fully covered.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 200}, {779, 200}, {400, 479}})
    EXPECT_EQ(p.at(x, y), 0xFFFF0080u) << x << "," << y;
  // Outside the radius-8 outer corner: nothing at the very corner, partial
  // coverage on the curve, premultiplied (no channel above alpha).
  EXPECT_EQ(p.at(0, 479), 0u);
  EXPECT_EQ(p.at(779, 479), 0u);
  int partial = 0;
  for (int y = 470; y < 480; ++y) {
    for (int x = 0; x < 10; ++x) {
      uint32_t v = p.at(x, y);
      uint8_t a = alphaOf(v);
      EXPECT_TRUE(redOf(v) <= a && greenOf(v) <= a && blueOf(v) <= a) << x << "," << y;
      if (a > 0 && a < 255) ++partial;
    }
  }
  EXPECT_GT(partial, 3);
}

bool near(uint32_t px, colors::RGB c, int tol) {
  return std::abs(redOf(px) - c.r) <= tol && std::abs(greenOf(px) - c.g) <= tol && std::abs(blueOf(px) - c.b) <= tol;
}

TEST(FrameRender, GradientRunsFromTopThroughSurfaceToSide) {
  // t is 0 at the gradient box's top-left, 0.34 at the surface stop and
  // (within a pixel's step) 1 at its bottom-right.
  framepaint::Pixels p = render(780, 480);
  // (The pixels nearest the ends lie in the rounded outer corners.)
  EXPECT_TRUE(near(p.at(1, 9), kColours.top, 8)) << std::hex << p.at(1, 9);
  EXPECT_TRUE(near(p.at(778, 470), kColours.side, 1)) << std::hex << p.at(778, 470);
  EXPECT_FALSE(near(p.at(1, 9), kColours.surface, 60));
  // Down the left band t passes 0.34: the surface colour, between the two.
  int surfaceAt = -1;
  for (int y = 1; y < 470 && surfaceAt < 0; ++y)
    if (near(p.at(3, y), kColours.surface, 1)) surfaceAt = y;
  EXPECT_GT(surfaceAt, 20);
  EXPECT_LT(surfaceAt, 460);
  // Blending is along 155°: lower is later, and so is further right.
  EXPECT_NE(p.at(3, 100), p.at(3, 300));
  EXPECT_NE(p.at(3, 475), p.at(700, 475));
}

TEST(FrameRender, BeforeAnyReportOnlyTheSurfaceColourIsDrawn) {
  framepaint::Pixels p = render(780, 480, 0, false);
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 200}, {1, 20}, {3, 300}, {778, 470}, {400, 479}})
    EXPECT_EQ(p.at(x, y), 0xFF309050u) << x << "," << y;
  // Reported or not is part of the key: a first report draws anew.
  EXPECT_FALSE(framepaint::frameKey(780, 480, 0, kColours, false, 1.0) ==
               framepaint::frameKey(780, 480, 0, kColours, true, 1.0));
}

TEST(FrameRender, SizesOutsideTheDrawableRangeDrawNothing) {
  framepaint::Pixels p;
  p.w = 5;
  for (auto [w, h] : std::vector<std::pair<int, int>>{{39, 480}, {780, 39}, {4001, 480}, {780, 4001}}) {
    EXPECT_FALSE(framepaint::frameRender(framepaint::frameKey(w, h, 0, kColours, true, 1.0), p));
    EXPECT_EQ(p.w, 5);
  }
  EXPECT_TRUE(framepaint::frameRender(framepaint::frameKey(40, 40, 0, kColours, true, 1.0), p));
  EXPECT_TRUE(framepaint::frameRender(framepaint::frameKey(4000, 60, 0, kColours, true, 1.0), p));
  EXPECT_FALSE(framepaint::coverRender(7, 100, {1, 2, 3}, p));
  EXPECT_FALSE(framepaint::coverRender(4000, 4001, {1, 2, 3}, p));
  ASSERT_TRUE(framepaint::coverRender(8, 8, {1, 2, 3}, p));
  EXPECT_EQ(p.px, std::vector<uint32_t>(64, 0xFF010203u));
}

TEST(FrameRender, TheBareBarKeepsItsCaptionStripInTheFrame) {
  // On the bare browser window the top band (the caption strip) is opaque.
  framepaint::Pixels p = render(780, 512, 32);
  EXPECT_EQ(alphaOf(p.at(400, 20)), 255);
  EXPECT_EQ(alphaOf(p.at(400, 40)), 0);
  // At 1.5 the inset is 12 and the bottom band 22 (12 + 10).
  framepaint::Pixels big = render(1170, 720, 0, true, 1.5);
  EXPECT_EQ(alphaOf(big.at(11, 300)), 255);
  EXPECT_EQ(alphaOf(big.at(12, 300)), 0);
  EXPECT_EQ(alphaOf(big.at(600, 697)), 0);
  EXPECT_EQ(alphaOf(big.at(600, 698)), 255);
}

// The cover's state machine on a fake window and a fake clock.
struct FakeSurface : cover::Surface {
  std::vector<std::string> calls;
  bool renderOK = true;
  bool render(const geom::Rect& r) override {
    calls.push_back("render " + std::to_string(r.height()));
    return renderOK;
  }
  void drop() override { calls.push_back("drop"); }
  void push(int a) override { calls.push_back("push " + std::to_string(a)); }
  void show(const geom::Rect& r) override { calls.push_back("show " + std::to_string(r.height())); }
  void hide() override { calls.push_back("hide"); }
  void flush() override {}
  void log(const char* l) override { calls.push_back(l); }
  std::vector<int> alphas() const {
    std::vector<int> a;
    for (const auto& c : calls)
      if (c.rfind("push ", 0) == 0) a.push_back(std::stoi(c.substr(5)));
    return a;
  }
};

const geom::Rect kFull{100, 100, 880, 580};
const geom::Rect kHold{100, 100, 880, 579};

TEST(Cover, HoldThenFadeRendersAgainAndStepsThroughTheTable) {
  FakeSurface s;
  cover::Machine m(s);
  m.active = true;
  m.hold(kHold, 0);
  EXPECT_EQ(s.calls, (std::vector<std::string>{"render 479", "push 255", "show 479"}));
  m.advance(1000);  // held: nothing moves
  EXPECT_EQ(s.calls.size(), 3u);
  s.calls.clear();
  m.fade(kFull, 1000);
  EXPECT_EQ(s.calls, (std::vector<std::string>{"drop", "render 480", "push 255", "show 480"}));
  for (int t = 1016; t <= 1000 + 8 * 16; t += 16) m.advance(t);
  EXPECT_EQ(s.alphas(), (std::vector<int>{255, 214, 172, 130, 92, 58, 30, 10, 0}));
  EXPECT_TRUE(m.active);
  m.advance(1000 + 9 * 16);
  EXPECT_EQ(s.calls.back(), "drop");
  EXPECT_EQ(s.calls[s.calls.size() - 2], "hide");
  EXPECT_FALSE(m.active);
  EXPECT_EQ(m.nextDue(), -1);
}

TEST(Cover, HoldDuringAFadeStopsTheFade) {
  FakeSurface s;
  cover::Machine m(s);
  m.active = true;
  m.fade(kFull, 0);
  m.advance(16 * 3);  // three steps in
  s.calls.clear();
  m.active = true;
  m.hold(kHold, 50);
  // No tick of the old fade touches the new hold; it stays opaque until its
  // own fade or the watchdog.
  m.advance(1000);
  EXPECT_EQ(s.alphas(), std::vector<int>{255});
  EXPECT_TRUE(m.active && m.holding() && !m.fading());
  m.fade(kFull, 1000);
  m.advance(1000 + 9 * 16);
  EXPECT_FALSE(m.active);
}

TEST(Cover, WatchdogFadesAForgottenHoldAfter5500ms) {
  FakeSurface s;
  cover::Machine m(s);
  m.active = true;
  m.hold(kHold, 0);
  m.advance(5499);
  EXPECT_EQ(s.alphas(), std::vector<int>{255});
  m.advance(5500);
  EXPECT_EQ(s.calls.back(), "cover hold watchdog: force fade");
  m.advance(5500 + 9 * 16);
  EXPECT_EQ(s.alphas(), (std::vector<int>{255, 214, 172, 130, 92, 58, 30, 10, 0}));
  EXPECT_FALSE(m.active);
}

TEST(Cover, AFadeWithoutHoldShowsOpaqueFirstAndAFailedRenderGivesUp) {
  FakeSurface s;
  cover::Machine m(s);
  m.fade(kFull, 0);  // not requested: nothing
  EXPECT_TRUE(s.calls.empty());
  m.active = true;
  m.fade(kFull, 0);
  EXPECT_EQ(s.calls, (std::vector<std::string>{"render 480", "push 255", "show 480"}));
  s.calls.clear();
  s.renderOK = false;
  m.fade({0, 0, 4000, 4001}, 20);
  EXPECT_FALSE(m.active);
  EXPECT_EQ(m.nextDue(), -1);
  EXPECT_EQ(s.calls, (std::vector<std::string>{"drop", "render 4001", "hide"}));
}

TEST(BarShape, PlacesTheBoxAndTheBrowserWindowInIt) {
  EXPECT_EQ(barshape::boxRect({1920, 1080}, 780, 480), (geom::Rect{570, 216, 1350, 696}));
  EXPECT_EQ(barshape::boxRect({1280, 800}, 1170, 720), (geom::Rect{55, 80, 1225, 800}));
  EXPECT_EQ(barshape::childRect(32, 780, 480), (geom::Rect{0, -32, 780, 480}));
  const geom::Rect box{570, 216, 1350, 696};
  struct Case {
    geom::Rect child;
    bool strayed;
  };
  for (const Case& c : std::vector<Case>{
           {{570, 184, 1350, 696}, false},
           {{568, 184, 1348, 696}, false},  // 2 pixels left: left alone
           {{566, 184, 1346, 696}, true},   // 4: put back
           {{570, 181, 1350, 693}, false},
           {{570, 180, 1350, 692}, true},
           {{570, 184, 1354, 696}, true},  // 4 wider
           {{570, 184, 1350, 699}, false},
           {{-32000, -32000, -31220, -31488}, true},
       }) {
    EXPECT_EQ(barshape::childStrayed(c.child, box, 32, 780, 480), c.strayed) << c.child.left << "," << c.child.top;
  }
}

TEST(BarShape, D3DChildAlignedToTheRenderChildAndTheWholeWindow) {
  // The boxed bar at 250,160: the browser window from y 128, its page (the
  // render child) from y 160 below the 32-pixel band.
  const geom::Rect browser{250, 128, 1030, 640}, render{250, 160, 1030, 640};
  const geom::Rect there{250, 128, 1030, 640};
  struct Case {
    const char* what;
    geom::Rect browser, render, d3d;
    std::optional<geom::Rect> want;
  };
  for (const Case& c : std::vector<Case>{
           {"laid out under the band, as the browser does", browser, render, {250, 160, 1030, 640}, there},
           {"in place", browser, render, there, std::nullopt},
           {"3 pixels off on every side is in place", browser, render, {253, 125, 1027, 643}, std::nullopt},
           {"4 pixels off at the bottom", browser, render, {250, 128, 1030, 636}, there},
           {"left after a resize", browser, render, {250, 128, 1030, 641 + 200}, there},
           {"render child inset 8 on both sides", browser, {258, 160, 1022, 640}, there,
            geom::Rect{258, 128, 1022, 640}},
           {"render child outside the window", browser, {249, 160, 1030, 640}, {0, 0, 1, 1}, std::nullopt},
           {"render child inset more than 200", browser, {451, 160, 1030, 640}, {0, 0, 1, 1}, std::nullopt},
           {"render child under 40 wide", browser, {250, 160, 289, 640}, {0, 0, 1, 1}, std::nullopt},
           {"window under 40 high", {250, 128, 1030, 167}, {250, 160, 1030, 167}, {0, 0, 1, 1}, std::nullopt},
       }) {
    EXPECT_EQ(barshape::d3dTarget(c.browser, c.render, c.d3d), c.want) << c.what;
  }
}

TEST(BarShape, CaptionStripMeasuredFromTheViewport) {
  struct Case {
    int windowH, viewportH, strip;
    std::optional<int> want;
  };
  for (const Case& c : std::vector<Case>{
           {512, 470, 32, 42},
           {512, 480, 32, std::nullopt},  // unchanged
           {512, 312, 32, std::nullopt},  // a band of 200 is no band
           {512, 313, 32, 199},
           {512, 512, 32, std::nullopt},  // a viewport not smaller than the window
           {512, 600, 32, std::nullopt},
           {512, 0, 32, std::nullopt},
       }) {
    EXPECT_EQ(barshape::measureStrip(c.windowH, c.viewportH, c.strip), c.want) << c.viewportH;
  }
}

TEST(BarShape, ShapeSyncPerState) {
  using barshape::Target;
  barshape::ShapeState boxed{.bar = true, .window = true, .boxExists = true, .boxActive = true,
                             .windowH = 512, .viewportH = 470, .strip = 32};
  barshape::ShapeSteps s = barshape::plan(boxed);
  EXPECT_EQ(s, (barshape::ShapeSteps{Target::Box, false, 42, true, true}));
  boxed.settling = true;  // an entry in progress neither measures nor reshapes
  EXPECT_EQ(barshape::plan(boxed), (barshape::ShapeSteps{Target::Box, false, std::nullopt, false, true}));
  boxed.settling = false, boxed.viewportH = 480, boxed.regionDirty = true;
  EXPECT_EQ(barshape::plan(boxed), (barshape::ShapeSteps{Target::Box, false, std::nullopt, true, true}));

  // The page woken for a boxed entry reports "bar" while the full window is
  // still on screen: nothing is cut into it, no frame is shown about it.
  barshape::ShapeState waking{.bar = true, .window = true, .boxExists = true, .boxActive = false,
                              .captionBits = true, .windowH = 880, .viewportH = 480, .strip = 32};
  EXPECT_EQ(barshape::plan(waking), barshape::ShapeSteps{});

  barshape::ShapeState bare = waking;
  bare.boxExists = false;
  EXPECT_EQ(barshape::plan(bare), (barshape::ShapeSteps{Target::Bare, true, std::nullopt, true, true}));
  bare.captionBits = false, bare.windowH = 512, bare.viewportH = 470;
  EXPECT_EQ(barshape::plan(bare), (barshape::ShapeSteps{Target::Bare, false, 42, true, true}));
  bare.bar = false;
  EXPECT_EQ(barshape::plan(bare), barshape::ShapeSteps{});
}

}  // namespace
