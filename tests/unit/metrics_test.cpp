/*
 * Posts the reports a page sends about its size, paint count, colours and drags, then reads back
 * what the program made of them. Sizes and drags arrive in CSS pixels and are related to physical
 * ones through a process-wide scale. Colours end up in the frame, the settings and the fake
 * desktop, which counts repaints.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "forms/colors.h"
#include "forms/geometry.h"
#include "forms/metrics.h"
#include "forms/mode.h"
#include "host/appinfo.h"
#include "host/config.h"
#include "tests/unit/fake_desktop.h"

namespace {

http::Response post(void (*handler)(const http::Request&, http::Response&), const std::string& body) {
  http::Request req;
  req.method = "POST";
  req.body = body;
  http::Response res;
  handler(req, res);
  return res;
}

// Besides the settings and the form, the scale and the fake desktop are shared by the whole
// process, so both ends of a test reset them.
struct Metrics : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("corvalin-metrics-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir);
    app::setDataDir(dir.string());
    config::modify([](config::Settings& s) { s = config::Settings{}; });
    geom::applyScale(1.0);
    mode::record(mode::Form::Full);
    fake::desktop() = {};
  }
  void TearDown() override {
    fake::desktop() = {};
    // Tests here leave the scale at 1.5 or 1.25, which would distort sizes in whatever runs next.
    geom::applyScale(1.0);
    std::filesystem::remove_all(dir);
  }
};

}  // namespace

// The bar measures 780×480. A report 24 narrower and 8 shorter still counts as sized, one 25 wider
// or 9 taller does not. The mode must be bar too: the last row has the exact size and fails on
// mode alone.
TEST_F(Metrics, BarSizedWithinItsTolerance) {
  struct Case {
    const char* body;
    bool bar, sized;
  } cases[] = {
      {R"({"w":792,"h":487,"mode":"bar","paint":1})", true, true},
      {R"({"w":805,"h":487,"mode":"bar","paint":2})", true, false},
      {R"({"w":780,"h":489,"mode":"bar","paint":3})", true, false},
      {R"({"w":756,"h":472,"mode":"bar","paint":4})", true, true},
      {R"({"w":780,"h":480,"mode":"full","paint":5})", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(post(metrics::apiWinMetrics, c.body).body, "{\"ok\":true}\n");
    EXPECT_EQ(metrics::metricsBar(), c.bar) << c.body;
    EXPECT_EQ(metrics::metricsBarSized(), c.sized) << c.body;
  }
  EXPECT_EQ(metrics::paintSeq(), 5);
  EXPECT_TRUE(metrics::metricsFull());
  // At scale 1.5 the bar is 1170×720 physical, still 780×480 CSS.
  geom::applyScale(1.5);
  // The page reports CSS pixels, so the expected size does not change with the scale; the physical
  // height is 480 × 1.5 = 720.
  post(metrics::apiWinMetrics, R"({"w":780,"h":480,"mode":"bar"})");
  EXPECT_TRUE(metrics::metricsBarSized());
  EXPECT_EQ(metrics::viewportPhysicalH(), 720);
}

// A height of 0 drops the size report as a whole: time, paint count and mode all stay as the
// earlier report left them.
TEST_F(Metrics, ReportWithoutHeightIsNoSignOfLife) {
  post(metrics::apiWinMetrics, R"({"w":780,"h":480,"mode":"bar","paint":9})");
  int64_t t = metrics::lastTime();
  post(metrics::apiWinMetrics, R"({"w":100,"h":0,"mode":"full","paint":10})");
  EXPECT_EQ(metrics::lastTime(), t);
  EXPECT_EQ(metrics::paintSeq(), 9);
  EXPECT_EQ(metrics::page().mode, "bar");
}

TEST_F(Metrics, OnlySurfaceTakesTheOtherThreeFromTheSettings) {
  config::update([](config::Settings& s) {
    s.frameTop = "#010203";
    s.frameEdge = "#040506";
    s.frameSide = "#070809";
    s.frameSur = "#0a0b0c";
  });
  // White differs from all the saved colours, so the checks below show that the missing three come
  // from the settings and not from the frame in use.
  colors::setFrameColors("#ffffff", "#ffffff", "#ffffff", "#ffffff");
  int64_t before = colors::reportTime();
  const int& balls = fake::desktop().balls;
  mode::record(mode::Form::Ball);
  // Width and height of 0 do not stop the colours from being taken.
  post(metrics::apiWinMetrics, R"({"w":0,"h":0,"sur":"#112233"})");
  colors::Frame f = colors::frame();
  EXPECT_EQ(f.top, (colors::RGB{1, 2, 3}));
  EXPECT_EQ(f.edge, (colors::RGB{4, 5, 6}));
  EXPECT_EQ(f.side, (colors::RGB{7, 8, 9}));
  EXPECT_EQ(f.surface, (colors::RGB{0x11, 0x22, 0x33}));
  EXPECT_GT(colors::reportTime(), before);
  EXPECT_EQ(config::snapshot().frameSur, "#112233");
  EXPECT_EQ(balls, 1);
  // The same colours again: no ball repaint, nothing to save.
  post(metrics::apiWinMetrics, R"({"sur":"#112233"})");
  EXPECT_EQ(balls, 1);

  mode::record(mode::Form::Bar);
  post(metrics::apiWinMetrics, R"({"edge":"#a0b0c0"})");
  // The border colour has its bytes in the order blue, green, red: #a0b0c0 becomes 0xc0b0a0.
  EXPECT_EQ(fake::desktop().borders, std::vector<uint32_t>{0xc0b0a0u});
}

// At scale 1.25 the bar's move of -3, 10 is -3.75, 12.5. The expected -3, 13 is what adding a half
// and cutting toward zero gives; rounding to nearest would give -4. The ball takes the numbers
// unscaled.
TEST_F(Metrics, MoveScalesOnlyTheBar) {
  const auto& bar = fake::desktop().bar;
  const auto& ball = fake::desktop().ball;
  geom::applyScale(1.25);
  mode::record(mode::Form::Bar);
  post(metrics::apiWinMove, R"({"dx":-3,"dy":10})");
  mode::record(mode::Form::Ball);
  post(metrics::apiWinMove, R"({"dx":-3,"dy":10})");
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_EQ(bar[0], (std::pair{-3, 13}));
  ASSERT_EQ(ball.size(), 1u);
  EXPECT_EQ(ball[0], (std::pair{-3, 10}));
}

// The reply must be a JSON error even when the body is not valid UTF-8.
TEST_F(Metrics, BadBodiesAnswer500WithTheDecoderMessage) {
  for (const char* body : {"", "{", "not json", "[1]", R"({"w":"wide"})", R"({"h":1.5})", R"({"paint":true})",
                           "\xff\xfe"}) {
    http::Response res = post(metrics::apiWinMetrics, body);
    EXPECT_EQ(res.status, 500) << body;
    EXPECT_EQ(res.body.rfind("{\"error\":\"", 0), 0u) << body;
  }
  for (const char* body : {"", "{]", R"({"dx":"1"})", R"({"dx":0.5})"}) {
    EXPECT_EQ(post(metrics::apiWinMove, body).status, 500) << body;
  }
  // Both members may be missing, but an empty body is not an empty object and is refused above.
  EXPECT_EQ(post(metrics::apiWinMove, "{}").status, 200);
}
