/*
 * Checks the settings from text to screen: decoding, repair of stored rectangles, saving, password
 * protection, frame colours and the geometry beneath the placement. Settings and colours are state
 * shared by the whole process, so the tests that touch files use a fixture that points the program
 * at a fresh folder and puts the defaults back first. A load decodes the file, lets an optional
 * hook such as placement::adoptLoaded repair the values, and writes the result back. The remaining
 * tests call pure functions on values of their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "forms/colors.h"
#include "forms/geometry.h"
#include "forms/placement.h"
#include "host/appinfo.h"
#include "host/config.h"
#include "host/secret.h"
#include "tests/unit/files.h"

namespace stdfs = std::filesystem;

namespace {

// A data directory and a key folder of the test's own.
struct Home : ::testing::Test {
  // Named after the running test, so that tests of this fixture do not share files.
  stdfs::path dir;
  void SetUp() override {
    dir = stdfs::temp_directory_path() /
          ("corvalin-config-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    stdfs::remove_all(dir);
    stdfs::create_directories(dir / "data");
    app::setDataDir((dir / "data").string());
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    // Settings outlive a test within the process, so without this reset one test would begin with
    // the values of the one before.
    config::modify([](config::Settings& s) { s = config::Settings{}; });
  }
  void TearDown() override { stdfs::remove_all(dir); }
  stdfs::path file() const { return dir / "data" / "config.json"; }
};

config::Settings decoded(const std::string& text) {
  config::Settings s;
  // The result is dropped on purpose: a refused text simply yields the defaults.
  config::decode(text, s);
  return s;
}

}  // namespace

// One bad member costs only itself. A quoted number, a fraction for an integer and a number too
// large for an int leave the default, unknown members are ignored, and text is kept with its
// blanks.
TEST(ConfigDecode, MembersOfTheWrongTypeAreSkipped) {
  auto s = decoded(R"({"startupMode": 7, "ballX": "12", "ballY": 30, "fullW": 1.5, "hotkey": "yes",
                       "clickOut": false, "bkKeep": 99999999999, "cloudUrl": ["x"], "updateUrl": " u ", "extra": 1})");
  EXPECT_EQ(s.startupMode, "");
  EXPECT_EQ(s.ballX, 0);
  EXPECT_EQ(s.ballY, 30);
  EXPECT_EQ(s.fullW, 0);
  // Not set is a third state beside true and false, and hotkeyEnabled() reads it as true, as it
  // does for a missing member or null.
  EXPECT_FALSE(s.hotkey.has_value());
  EXPECT_EQ(s.clickOut, false);
  EXPECT_EQ(s.bkKeep, 0);
  EXPECT_EQ(s.cloudUrl, "");
  EXPECT_EQ(s.updateUrl, " u ");

  struct Case {
    const char* text;
    bool enabled;
  } hotkeys[] = {{"{}", true}, {R"({"hotkey": null})", true}, {R"({"hotkey": true})", true}, {R"({"hotkey": false})", false}};
  for (const auto& c : hotkeys) EXPECT_EQ(decoded(c.text).hotkeyEnabled(), c.enabled) << c.text;

  // The last text holds a complete ballX before it breaks off. The old 77 must still stand, so
  // nothing may be stored until the whole text has parsed.
  for (const char* bad : {"", "nul", "[1,2]", "\"str\"", "{\"a\":", "\xff\xfe{}", "{\"ballX\": 5,"}) {
    config::Settings s2;
    s2.ballX = 77;
    EXPECT_FALSE(config::decode(bad, s2)) << bad;
    EXPECT_EQ(s2.ballX, 77) << bad;  // defaults (here: what was there) stand
  }
}

// A taskbar's share of the screen is no place for the full window.
TEST(ConfigNormalize, FullRectangleFitsTheWorkArea) {
  config::Settings s;
  s.dpiScale = 1.5, s.fullX = 90, s.fullY = 60, s.fullW = 1980, s.fullH = 1320;
  // The scale is unchanged, so nothing is rescaled. 1980 by 1320 exceeds the work area both ways
  // and ends up filling it, 1040 high rather than 1080.
  placement::normalize(s, 1.5, {1920, 1080}, {0, 0, 1920, 1040});
  EXPECT_EQ((geom::Rect{s.fullX, s.fullY, s.fullX + s.fullW, s.fullY + s.fullH}), (geom::Rect{0, 0, 1920, 1040}));
}

TEST(ConfigNormalize, Table) {
  struct Case {
    const char* name;
    config::Settings in;
    double scale;
    int fullX, fullY, fullW, fullH, ballX;
  };
  // Starts from a sound rectangle and changes only what the case is about. A case that leaves
  // dpiScale alone is treated as saved at scale 1.
  auto with = [](auto f) {
    config::Settings s;
    s.fullX = 100, s.fullY = 100, s.fullW = 1000, s.fullH = 700;
    f(s);
    return s;
  };
  // Rescaling comes first, then repair, then fitting. From 1.5 to 1.0, 100 becomes 66.67 and so
  // 67. At 1.25 the default of 1320 by 880 becomes 1650 by 1100, is cut to 1080 high and so moves
  // to y 0. A left edge at 1821 is replaced, together with y, by the default 60, 40 times the
  // scale, while 1820 is kept and clamped to 1920 - 1000 = 920.
  Case cases[] = {
      {"rescale 1.5 -> 1.0", with([](auto& s) { s.dpiScale = 1.5, s.ballX = 300, s.fullW = 1500, s.fullH = 1050; }), 1.0, 67, 67,
       1000, 700, 200},
      // The scaled default is taller than the screen: fitted into it.
      {"fullW 100 repaired", with([](auto& s) { s.dpiScale = 1.25, s.fullW = 100; }), 1.25, 100, 0, 1650, 1080, 0},
      {"fullH too tall", with([](auto& s) { s.fullH = 2161; }), 1.0, 100, 100, 1320, 880, 0},
      {"fullX -5000 replaced", with([](auto& s) { s.fullX = -5000; }), 1.0, 60, 40, 1000, 700, 0},
      {"fullX W-99 replaced", with([](auto& s) { s.dpiScale = 1.5, s.fullX = 1920 - 99; }), 1.5, 90, 60, 1000, 700, 0},
      {"fullX W-100 clamped", with([](auto& s) { s.fullX = 1920 - 100; }), 1.0, 920, 100, 1000, 700, 0},
      {"ball clamped", with([](auto& s) { s.ballX = 5000; }), 1.0, 100, 100, 1000, 700, 1920 - 56},
      {"dpiScale 0 counts as 1", with([](auto& s) { s.ballX = 100; }), 2.0, 0, 0, 1920, 1080, 200},
      // A damaged scale must saturate, not overflow, and the repairs take over.
      {"dpiScale 1e-300", with([](auto& s) { s.dpiScale = 1e-300, s.ballX = 100; }), 1.0, 60, 40, 1320, 880, 1920 - 56},
  };
  for (auto& c : cases) {
    config::Settings s = c.in;
    placement::normalize(s, c.scale, 1920, 1080);
    EXPECT_EQ(s.fullX, c.fullX) << c.name;
    EXPECT_EQ(s.fullY, c.fullY) << c.name;
    EXPECT_EQ(s.fullW, c.fullW) << c.name;
    EXPECT_EQ(s.fullH, c.fullH) << c.name;
    EXPECT_EQ(s.ballX, c.ballX) << c.name;
    // The new scale is stored with the values, so that normalizing again does not rescale them a
    // second time.
    EXPECT_EQ(s.dpiScale, c.scale) << c.name;
    EXPECT_EQ(s.startupMode, "ball") << c.name;
  }
}

TEST_F(Home, SavedFileExactBytes) {
  config::update([](config::Settings& s) {
    s.startupMode = "full";
    s.ballX = 10;
    s.fullW = 1320;
    s.fullH = 880;
    s.dpiScale = 1;
    s.clickOut = false;
    s.bkKeep = 5;
    s.cloudUrl = "https://dav.example/备份/";
    s.allowClose = true;
  });
  // The comparison fixes the order of members, the two-space indent, null for an unset hotkey, a
  // scale of 1 without decimals, unescaped UTF-8 and no line break at the end.
  EXPECT_EQ(readAll(file()), R"({
  "updateUrl": "",
  "startupMode": "full",
  "hotkey": null,
  "clickOut": false,
  "ballX": 10,
  "ballY": 0,
  "fullX": 0,
  "fullY": 0,
  "fullW": 1320,
  "fullH": 880,
  "dpiScale": 1,
  "bkKeep": 5,
  "cloudUrl": "https://dav.example/备份/",
  "allowClose": true
})");
  config::update([](config::Settings& s) { s.dpiScale = 1.25; });
  EXPECT_NE(readAll(file()).find("\"dpiScale\": 1.25,"), std::string::npos);
}

TEST_F(Home, LoadRepairsAndSavesBack) {
  writeAll(file(), R"({"fullW": 100, "fullH": 700, "dpiScale": 1, "hotkey": false, "frameSur": "#112233"})");
  config::loadConfig(placement::adoptLoaded);
  config::Settings s = config::snapshot();
  // Only the width was bad, but width and height are replaced as a pair, so the valid 700 goes
  // too.
  EXPECT_EQ(s.fullW, 1320);
  EXPECT_EQ(s.fullH, 880);
  EXPECT_EQ(s.startupMode, "ball");
  EXPECT_FALSE(s.hotkeyEnabled());
  EXPECT_EQ(colors::frame().surface, (colors::RGB{0x11, 0x22, 0x33}));
  EXPECT_NE(readAll(file()).find("\"fullW\": 1320"), std::string::npos);
}

TEST_F(Home, BadFilesLeaveDefaultsAndAreRewritten) {
  // The third text is valid JSON behind 5 MiB of blanks. The last one needs its explicit length,
  // since a string built from the literal alone would end at the first zero byte.
  for (std::string text : {std::string("{\"ballX\": 12"), std::string("[]"), std::string(5 << 20, ' ') + "{}",
                           std::string("\0\0\0", 3)}) {
    // Each round starts from defaults, so a value left by the previous text cannot hide a failure.
    config::modify([](config::Settings& s) { s = config::Settings{}; });
    writeAll(file(), text);
    config::loadConfig();
    EXPECT_EQ(config::snapshot().ballX, 0);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(readAll(file()).rfind("{\n  \"updateUrl\": \"\",", 0), 0u);
  }
}

TEST_F(Home, CloudPasswordIsNeverWrittenClear) {
  writeAll(file(), R"({"cloudUrl": "https://dav.example/", "cloudPass": "s3cret-Pa55"})");
  config::loadConfig();
  std::string text = readAll(file());
  // Loading alone replaces the clear text in the file; no later save is needed.
  EXPECT_EQ(text.find("s3cret-Pa55"), std::string::npos) << text;
  std::string stored = config::snapshot().cloudPass;
  EXPECT_TRUE(secret::isProtected(stored));
  std::string err;
  EXPECT_EQ(config::cloudPassword(err), "s3cret-Pa55");
  EXPECT_EQ(err, "");
  // The stored form survives load and save unchanged.
  config::loadConfig();
  EXPECT_EQ(config::snapshot().cloudPass, stored);
  // A value already protected is not protected again, so loading twice leaves the file byte for
  // byte the same.
  EXPECT_EQ(readAll(file()), text);

  config::update([](config::Settings& s) { config::setCloudPassword(s, "new pass 密码"); });
  EXPECT_EQ(readAll(file()).find("new pass"), std::string::npos);
  EXPECT_EQ(config::cloudPassword(err), "new pass 密码");

  // Another user's key does not open it.
  stdfs::remove_all(dir / "xdg");
  EXPECT_EQ(config::cloudPassword(err), "");
  // The password comes back empty on failure, so the error text is what tells a failure from a
  // password that was not set.
  EXPECT_NE(err, "");
  // A tampered value is refused, not mis-decrypted.
  std::string tampered = stored;
  // Falls back to 'B' where the character is already 'A', so the text really changes.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_EQ(secret::unprotect(tampered, err), "");
  EXPECT_NE(err, "");
}

// Each update writes three values that depend on each other, and the reader checks that they still
// agree. A ballX of 3017 comes from thread 3, so updateUrl must be 100 + 3 * 37 = 211 long. The
// lengths differ between threads so that a mix of two writes would show.
TEST_F(Home, ConcurrentChangesNeverTearTheFile) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 40; ++i) {
        config::update([&](config::Settings& s) {
          s.ballX = t * 1000 + i;
          s.ballY = t * 1000 + i;
          s.updateUrl = std::string(static_cast<size_t>(100 + t * 37), static_cast<char>('a' + t));
        });
      }
    });
  }
  std::atomic<bool> done{false};
  int reads = 0;
  std::thread reader([&] {
    while (!done) {
      std::string text = readAll(file());
      if (text.empty()) continue;
      config::Settings s;
      ASSERT_TRUE(config::decode(text, s)) << text;
      ASSERT_EQ(s.ballX, s.ballY);
      ASSERT_EQ(s.updateUrl.size(), static_cast<size_t>(100 + (s.ballX / 1000) * 37));
      ++reads;
    }
  });
  // The writers are joined before done is set, which keeps the reader running alongside them to
  // the last write.
  for (auto& th : threads) th.join();
  done = true;
  reader.join();
  EXPECT_GT(reads, 0);
  int leftovers = 0;
  // Counts anything but the settings file, such as a temporary file that a save did not remove.
  for (auto& e : stdfs::directory_iterator(dir / "data")) leftovers += e.path().filename() != "config.json";
  EXPECT_EQ(leftovers, 0);
}

TEST(Colors, ParseHexColor) {
  struct Case {
    const char* in;
    bool ok;
    colors::RGB want;
  } cases[] = {
      {" #1a2B3c ", true, {26, 43, 60}}, {"#000000", true, {0, 0, 0}}, {"#ffFFff", true, {255, 255, 255}},
      {"#12345", false, {}},              {"#12345G", false, {}},        {"123456", false, {}},
      {"#1234567", false, {}},            {"", false, {}},               {"# 12345", false, {}},
      {"#+12345", false, {}},             {"#-1-1-1", false, {}},         {"＃123456", false, {}},
  };
  for (const auto& c : cases) {
    auto got = colors::parseHexColor(c.in);
    EXPECT_EQ(got.has_value(), c.ok) << c.in;
    if (got && c.ok) {
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
}

TEST(Colors, SetFrameColorsTakesWhatParsesAndStampsTime) {
  int64_t before = colors::reportTime();
  // With no colour that parses, nothing is stamped; one good colour is enough for true, and the
  // bad ones beside it are skipped.
  EXPECT_FALSE(colors::setFrameColors("", "nope", "#12", "123456"));
  EXPECT_EQ(colors::reportTime(), before);
  EXPECT_TRUE(colors::setFrameColors("", "#102030", "bad", ""));
  EXPECT_GT(colors::reportTime(), before);
  EXPECT_EQ(colors::frame().edge, (colors::RGB{0x10, 0x20, 0x30}));
  // Blue is the highest byte and red the lowest, so 10 20 30 reads as 0x302010.
  EXPECT_EQ(colors::frameEdgeBGR(), 0x302010u);
}

TEST(Geometry, SizesRectsAndSteps) {
  struct Case {
    double scale;
    int barW, barH, ball, inset;
  } cases[] = {{1.0, 780, 480, 56, 8}, {1.25, 975, 600, 70, 10}, {1.5, 1170, 720, 84, 12}, {2.0, 1560, 960, 112, 16}};
  for (const auto& c : cases) {
    geom::Sizes z = geom::sizesFor(c.scale);
    EXPECT_EQ(z.barW, c.barW);
    EXPECT_EQ(z.barH, c.barH);
    EXPECT_EQ(z.ballDiameter, c.ball);
    EXPECT_EQ(z.frameInset, c.inset);
  }
  geom::WH screen{1920, 1080};
  // The left edge must lie above -4000 and the width must be at least 100. The second rectangle
  // passes although it is wholly off the screen, while one starting at x 1920, just past the right
  // edge, does not.
  EXPECT_FALSE(geom::rectSane({-4000, 0, 100, 60}, screen));
  EXPECT_TRUE(geom::rectSane({-3999, 0, -3899, 60}, screen));
  EXPECT_FALSE(geom::rectSane({-32000, -32000, -30680, -31120}, screen));
  EXPECT_FALSE(geom::rectSane({0, 0, 99, 60}, screen));
  EXPECT_FALSE(geom::rectSane({1920, 0, 2100, 100}, screen));
  // A rectangle wider than the screen goes to 0 rather than to the negative 1920 - 2000.
  EXPECT_EQ(geom::clampXY(500, 10, 2000, 100, screen).x, 0);
  EXPECT_EQ(geom::clampXY(-5, 2000, 100, 100, screen).x, 0);
  EXPECT_EQ(geom::clampXY(-5, 2000, 100, 100, screen).y, 980);

  auto steps = geom::tweenSteps({0, 0, 1320, 880}, 570, 216, 780, 512);
  ASSERT_EQ(steps.size(), 12u);
  EXPECT_EQ(steps.back().x, 570);
  EXPECT_EQ(steps.back().w, 780);
  // The path covers 1 - (1 - k/12)^3 of the way at step k, fast first and slow at the end. Step 1
  // gives 570 * 0.2297 = 130.96, cut to 130, and step 12 lands exactly on the target.
  EXPECT_EQ(steps.front().x, static_cast<int>(570 * (1 - std::pow(11.0 / 12, 3))));
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i].x, steps[i - 1].x);  // eases in one direction
}
