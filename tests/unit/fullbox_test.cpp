#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "forms/fullbox_layout.h"
#include "forms/fullopen.h"
#include "forms/mode.h"
#include "forms/reveal.h"
#include "host/appinfo.h"
#include "host/config.h"
#include "tests/unit/fake_desktop.h"

namespace {

using fullbox::Hit;

TEST(FullBoxCaption, LayoutFollowsWidthScaleAndZoom) {
  struct Case {
    int width;
    double scale;
    bool zoomed;
    int caption, button, icon, titleRight, titleFont, glyphFont;
    char16_t maxGlyph;
  };
  for (const Case& c : {
           Case{1000, 1.0, false, 30, 46, 16, 1000 - 138 - 8, -12, -10, u'\uE922'},
           Case{1000, 1.25, true, 38, 58, 20, 1000 - 174 - 10, -15, -13, u'\uE923'},
           Case{1440, 1.5, false, 45, 69, 24, 1440 - 207 - 12, -18, -15, u'\uE922'},
       }) {
    SCOPED_TRACE(c.scale);
    fullbox::Caption k = fullbox::captionLayout(c.width, c.scale, c.zoomed);
    EXPECT_EQ(k.band, (geom::Rect{0, 0, c.width, c.caption}));
    EXPECT_EQ(k.icon.width(), c.icon);
    EXPECT_EQ(k.icon.top, (c.caption - c.icon) / 2);
    EXPECT_EQ(k.title.right, c.titleRight);
    EXPECT_EQ(k.title.bottom, c.caption);
    // Three buttons flush against each other and the right end.
    EXPECT_EQ(k.buttons[2].right, c.width);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(k.buttons[i].width(), c.button) << i;
    EXPECT_EQ(k.buttons[0].right, k.buttons[1].left);
    EXPECT_EQ(k.buttons[1].right, k.buttons[2].left);
    EXPECT_EQ(k.glyphs, (std::array<char16_t, 3>{u'\uE921', c.maxGlyph, u'\uE8BB'}));
    EXPECT_EQ(k.titleFont, c.titleFont);
    EXPECT_EQ(k.glyphFont, c.glyphFont);
  }
  // The title and glyphs stay legible on the page's dark and light backgrounds.
  struct Text {
    uint8_t r, g, b;
    uint32_t want;
  };
  for (const Text& t : {Text{0x0A, 0x11, 0x20, 0xE8E8E8}, Text{0x10, 0x20, 0x30, 0xE8E8E8},
                        Text{0xEE, 0xF2, 0xF8, 0x202833}, Text{0xFF, 0xFF, 0xFF, 0x202833}}) {
    EXPECT_EQ(fullbox::captionTextColour(t.r, t.g, t.b), t.want) << int(t.r);
  }
  // A box shorter than the caption plus 40 keeps 40 pixels of content.
  EXPECT_EQ(fullbox::contentHeight(50, 1.0), 40);
  EXPECT_EQ(fullbox::contentHeight(900, 1.5), 855);
}

TEST(FullBoxHitTest, BoxTableAtOneAndOneAndAHalf) {
  // A 1000×700 box: border 4 (6), caption 30 (45), buttons 46 (69) wide.
  struct Case {
    double scale;
    int x, y;
    Hit want;
  };
  for (const Case& c : {
           Case{1.0, 0, 0, fullbox::kTopLeft}, Case{1.0, 500, 3, fullbox::kTop}, Case{1.0, 996, 2, fullbox::kTopRight},
           Case{1.0, 3, 699, fullbox::kBottomLeft}, Case{1.0, 500, 696, fullbox::kBottom}, Case{1.0, 999, 696, fullbox::kBottomRight},
           Case{1.0, 3, 300, fullbox::kLeft}, Case{1.0, 996, 300, fullbox::kRight}, Case{1.0, 500, 30, fullbox::kClient},
           Case{1.0, 995, 10, fullbox::kClose}, Case{1.0, 954, 29, fullbox::kClose}, Case{1.0, 953, 10, fullbox::kMaxButton},
           Case{1.0, 908, 10, fullbox::kMaxButton}, Case{1.0, 907, 10, fullbox::kMinButton}, Case{1.0, 862, 10, fullbox::kMinButton},
           Case{1.0, 861, 10, fullbox::kCaption}, Case{1.0, 4, 4, fullbox::kCaption},
           // The close button is under the right border strip only in its last pixels.
           Case{1.5, 5, 300, fullbox::kLeft}, Case{1.5, 6, 300, fullbox::kClient}, Case{1.5, 500, 44, fullbox::kCaption},
           Case{1.5, 500, 45, fullbox::kClient}, Case{1.5, 931, 20, fullbox::kClose}, Case{1.5, 930, 20, fullbox::kMaxButton},
           Case{1.5, 792, 20, fullbox::kCaption}, Case{1.5, 793, 20, fullbox::kMinButton}, Case{1.5, 994, 20, fullbox::kRight},
       }) {
    EXPECT_EQ(fullbox::boxHit(c.x, c.y, 1000, 700, c.scale), c.want) << c.scale << " " << c.x << "," << c.y;
  }
}

TEST(FullBoxHitTest, EdgeStripsResizeAndTheMiddlePassesThrough) {
  struct Case {
    int x, y;
    Hit want;
  };
  // A 1000×600 edge window at scale 1: strips 4 wide.
  for (const Case& c : {Case{0, 0, fullbox::kLeft}, Case{3, 595, fullbox::kLeft}, Case{4, 0, fullbox::kTransparent},
                        Case{995, 300, fullbox::kTransparent}, Case{996, 300, fullbox::kRight}, Case{3, 596, fullbox::kBottomLeft},
                        Case{500, 599, fullbox::kBottom}, Case{996, 596, fullbox::kBottomRight}}) {
    EXPECT_EQ(fullbox::edgeHit(c.x, c.y, 1000, 600, 1.0), c.want) << c.x << "," << c.y;
  }
  fullbox::Edge e = fullbox::edgeLayout(100, 50, 1000, 700, 1.0);
  EXPECT_EQ(e.rect, (geom::Rect{100, 80, 1100, 750}));
  EXPECT_EQ(e.strips[0], (geom::Rect{0, 0, 4, 670}));
  EXPECT_EQ(e.strips[1], (geom::Rect{996, 0, 1000, 670}));
  EXPECT_EQ(e.strips[2], (geom::Rect{0, 666, 1000, 670}));
}

TEST(FullBoxChild, InsetsPlaceTheRenderChildExactlyBelowTheCaption) {
  const geom::Rect browser{100, 100, 1100, 900};
  struct Case {
    geom::Rect child;
    fullbox::Insets want;
  };
  for (const Case& c : {
           Case{{108, 131, 1092, 892}, {8, 31, 8, 8}},
           Case{{100, 100, 1100, 900}, {0, 0, 0, 0}},
           Case{{99, 131, 1092, 892}, {}},   // negative left
           Case{{108, 131, 1101, 892}, {}},  // negative right
           Case{{301, 131, 1092, 892}, {}},  // left beyond 200
           Case{{108, 301, 1092, 892}, {}},  // top beyond 200
       }) {
    EXPECT_EQ(fullbox::measureInsets(browser, c.child), c.want);
  }
  // Placed in a 1200×800 client at scale 1 with a client origin at (40, 60):
  // the render child lands on (40, 90) with the content's size, and is settled.
  const fullbox::Insets in{8, 31, 8, 8};
  const geom::Rect r = fullbox::childRect(1200, 800, in, 1.0);
  EXPECT_EQ(r, (geom::Rect{-8, -1, 1208, 808}));
  const geom::Rect child{40 + r.left + in.left, 60 + r.top + in.top, 40 + r.right - in.right, 60 + r.bottom - in.bottom};
  EXPECT_EQ(child, (geom::Rect{40, 90, 1240, 860}));
  EXPECT_TRUE(fullbox::childSettled(child, 40, 60, 1200, 800, 1.0));
  EXPECT_TRUE(fullbox::childSettled({41, 89, 1241, 860}, 40, 60, 1200, 800, 1.0));
  EXPECT_FALSE(fullbox::childSettled({40, 92, 1240, 862}, 40, 60, 1200, 800, 1.0));
  // Without a render child the stored top inset stands in only when plausible.
  EXPECT_EQ(fullbox::fallbackInsets({8, 0, 8, 8}, 1.5).top, 48);
  EXPECT_EQ(fullbox::fallbackInsets({8, 250, 8, 8}, 1.0).top, 32);
  EXPECT_EQ(fullbox::fallbackInsets({8, 31, 8, 8}, 1.0), in);
  // Clipping keeps rows below screen row y: none above the window, none for a window below it.
  EXPECT_EQ(fullbox::clipTopRows(90, 59), 32);
  EXPECT_EQ(fullbox::clipTopRows(90, 200), 0);
}

// A clock that only moves when the code under test sleeps.
struct FakeClock {
  int64_t ns = 1'000'000'000;
  reveal::Clock clock() {
    return {[this] { return ns; }, [this](int ms) { ns += int64_t{ms} * 1000000; }};
  }
};

TEST(RevealGate, OpensOnlyOnAFreshFullPaintAfterTheChange) {
  const int64_t since = 5'000'000'000;
  EXPECT_FALSE(reveal::gateOpen({since - 1, 9, true}, since, 3)) << "a report from before the change";
  EXPECT_FALSE(reveal::gateOpen({since, 9, true}, since, 3)) << "not later than the change";
  EXPECT_FALSE(reveal::gateOpen({since + 1, 3, true}, since, 3)) << "the same paint";
  EXPECT_FALSE(reveal::gateOpen({since + 1, 9, false}, since, 3)) << "another form";
  EXPECT_TRUE(reveal::gateOpen({since + 1, 9, true}, since, 3));
}

TEST(RevealGate, RunsAgainstAFakeClock) {
  struct Case {
    const char* what;
    int freshAtMs;   // when a fresh full paint arrives; -1: never
    bool staleFirst; // before it, a report with the old paint
    bool ok;
    int64_t ms;
    bool nudged;
  };
  for (const Case& c : {
           Case{"paints at once", 0, false, true, 0, false},
           Case{"paints after 300 ms", 300, true, true, 300, false},
           Case{"paints after 3 s", 3000, false, true, 3000, true},
           Case{"never paints", -1, true, false, 5000, true},
       }) {
    SCOPED_TRACE(c.what);
    FakeClock fc;
    const int64_t since = fc.ns;
    const uint64_t p0 = 7;
    int nudges = 0;
    auto read = [&]() -> reveal::Report {
      const int64_t at = (fc.ns - since) / 1000000;
      if (c.freshAtMs >= 0 && at >= c.freshAtMs) return {since + 1 + at, p0 + 1, true};
      if (c.staleFirst) return {fc.ns + 1, p0, true};  // new reports, same paint: not fresh
      return {since - 1, p0 + 5, true};                   // an old report
    };
    reveal::GateResult r = reveal::waitGate(since, p0, read, [&] { ++nudges; }, fc.clock());
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.ms, c.ms);
    EXPECT_EQ(r.nudged, c.nudged);
    EXPECT_EQ(nudges, c.nudged ? 1 : 0);
  }
}

TEST(RevealRecovery, ReloadsASilentPageInFrontAtMostTwice) {
  struct Case {
    const char* what;
    int reportAtMs;  // -1: never
    bool inFront;
    int reloads;
    std::vector<int64_t> reloadAtMs;
  };
  for (const Case& c : {
           Case{"reported in time", 1000, true, 0, {}},
           Case{"silent, another program in front", -1, false, 0, {}},
           Case{"silent until after the first reload", 2500, true, 1, {1500}},
           Case{"silent throughout", -1, true, 2, {1500, 3500}},
       }) {
    SCOPED_TRACE(c.what);
    FakeClock fc;
    const int64_t since = fc.ns;
    std::vector<int64_t> at;
    auto last = [&] { return c.reportAtMs >= 0 && fc.ns - since >= int64_t{c.reportAtMs} * 1000000 ? fc.ns : since - 1; };
    int n = reveal::recover(since, last, [&] { return c.inFront; }, [&] { at.push_back((fc.ns - since) / 1000000); }, fc.clock());
    EXPECT_EQ(n, c.reloads);
    EXPECT_EQ(at, c.reloadAtMs);
  }
}

TEST(RevealCentred, RememberedSizeOrTheScaledDefault) {
  const geom::Rect screen{0, 0, 1920, 1080};
  EXPECT_EQ(reveal::centredFull(1000, 700, 1.0, screen), (geom::Rect{460, 190, 1460, 890}));
  EXPECT_EQ(reveal::centredFull(400, 700, 1.0, screen), (geom::Rect{300, 100, 1620, 980}));
  // 1320×880 at 1.5 is larger than the screen: fitted into it, never beyond.
  EXPECT_EQ(reveal::centredFull(470, 300, 1.5, screen), (geom::Rect{0, 0, 1920, 1080}));
  // Centred in the work area, above a taskbar at the bottom or beside one on the left.
  EXPECT_EQ(reveal::centredFull(1000, 700, 1.0, {0, 0, 1920, 1040}), (geom::Rect{460, 170, 1460, 870}));
  EXPECT_EQ(reveal::centredFull(2000, 700, 1.0, {60, 0, 1920, 1080}), (geom::Rect{60, 190, 1920, 890}));
}

// Whatever is asked, the result lies inside the area.
TEST(FitRect, NeverLargerNeverOff) {
  const geom::Rect work{0, 0, 1920, 1040};
  struct Case {
    int x, y, w, h;
    geom::Rect want;
  };
  const Case cases[] = {
      {100, 100, 800, 600, {100, 100, 900, 700}},      // already inside
      {60, 40, 1980, 1320, {0, 0, 1920, 1040}},        // 1320×880 at 150 %
      {1800, 900, 800, 600, {1120, 440, 1920, 1040}},  // off the bottom right
      {-500, -300, 800, 600, {0, 0, 800, 600}},        // off the top left
      {0, 0, 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(geom::fitRect(c.x, c.y, c.w, c.h, work), c.want) << c.x << "," << c.y;
}

// The tray icon's double click: only brought forward when the full window is
// shown; else centred at the remembered size, saved before the change runs.
TEST(RevealCentred, TrayDoubleClickSavesTheCentredRectangleFirst) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "corvalin-fullopen-test";
  std::filesystem::create_directories(dir);
  app::setDataDir(dir.string());
  struct Case {
    const char* cur;
    bool browser;
    int fullW, fullH;
    bool forward;          // brought forward, no change
    geom::Rect saved;      // what the change found stored
  };
  for (const Case& c : {
           Case{"full", true, 900, 600, true, {7, 7, 907, 607}},
           Case{"ball", true, 900, 600, false, {510, 240, 1410, 840}},
           Case{"hidden", true, 300, 200, false, {300, 100, 1620, 980}},
           // No browser window: the change starts one; nothing is moved.
           Case{"ball", false, 900, 600, false, {7, 7, 907, 607}},
       }) {
    SCOPED_TRACE(std::string(c.cur) + (c.browser ? " with a window" : " without"));
    config::modify([&](config::Settings& s) {
      s = config::Settings{};
      s.fullX = 7, s.fullY = 7, s.fullW = c.fullW, s.fullH = c.fullH;
    });
    mode::record(mode::formOrFull(c.cur));
    mode::BrowserLink link;
    link.window = [&] { return c.browser ? uintptr_t{0x1234} : uintptr_t{0}; };
    mode::linkBrowser(link);
    fake::desktop() = {};
    std::vector<std::string> changes;
    geom::Rect seen;
    fake::desktop().changeForm = [&](const std::string& m, const std::string&) {
      changes.push_back(m);
      config::Settings s = config::snapshot();
      seen = {s.fullX, s.fullY, s.fullX + s.fullW, s.fullY + s.fullH};
    };
    fullopen::revealFullCentered();
    EXPECT_EQ(fake::desktop().foregrounds, c.forward ? 1 : 0);
    if (c.forward) {
      EXPECT_TRUE(changes.empty());
    } else {
      EXPECT_EQ(changes, std::vector<std::string>{"full"});
      EXPECT_EQ(seen, c.saved);
    }
  }
  mode::linkBrowser({});
  fake::desktop() = {};
  mode::record(mode::Form::Full);
  std::filesystem::remove_all(dir);
}

}  // namespace
