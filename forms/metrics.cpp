#include "forms/metrics.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <mutex>

#include <nlohmann/json.hpp>

#include "forms/colors.h"
#include "forms/desktop.h"
#include "forms/geometry.h"
#include "forms/mode.h"
#include "host/config.h"
#include "host/mono.h"
#include "service/routes.h"

namespace metrics {

namespace {

// The system clock can jump when it is set, so a second time is kept from mono::nowNs.
std::atomic<int64_t> gLastTime{0};
std::atomic<int64_t> gLastMono{0};
std::atomic<int64_t> gPaint{0};
std::atomic<int> gViewportH{0};
std::mutex gLock;  // leaf: page form and viewport together
Page gPage;

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Report {
  int64_t w = 0, h = 0;
  std::string mode, top, edge, bg, sur;
  int64_t paint = 0;
};

// A member of the wrong type fails the whole report, as a strict decoder would.
bool decodeReport(const std::string& body, Report& r, std::string& err) {
  nlohmann::json j;
  if (!routes::decodeObject(body, "metrics report", j, err)) return false;
  auto num = [&](const char* k, int64_t& into) {
    auto it = j.find(k);
    // A missing or null member leaves the field at its default. A number written as 3.0 is a float
    // to the JSON library and is refused.
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_number_integer()) {
      err = std::string("member ") + k + " is not an integer";
      return false;
    }
    into = it->get<int64_t>();
    return true;
  };
  auto str = [&](const char* k, std::string& into) { return routes::stringMember(j, k, into, err); };
  return num("w", r.w) && num("h", r.h) && str("mode", r.mode) && str("top", r.top) && str("edge", r.edge) &&
         str("bg", r.bg) && str("sur", r.sur) && num("paint", r.paint);
}

bool isHexColor(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  // The cast matters for bytes above 0x7F: as negative chars they would be undefined input to
  // isxdigit.
  for (char c : s.substr(1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

void ok(http::Response& res) { routes::writeJSON(res, 200, nlohmann::json{{"ok", true}}); }

int clampInt(int64_t v) {
  // A plain cast would wrap: 3000000000 would become -1294967296, where the clamp gives
  // 2147483647.
  return static_cast<int>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

}  // namespace

int64_t lastTime() { return gLastTime.load(); }
int64_t lastMono() { return gLastMono.load(); }
void touch() {
  gLastMono = mono::nowNs();
  gLastTime = nowNanos();
}
int64_t paintSeq() { return gPaint.load(); }
int viewportPhysicalH() { return gViewportH.load(); }

Page page() {
  // The copy is made under the lock, so mode, width and height come from the same report.
  std::lock_guard<std::mutex> lock(gLock);
  return gPage;
}

bool metricsBar() { return page().mode == "bar"; }

bool metricsBarSized() {
  Page p = page();
  const geom::Sizes& z = geom::sizes();
  // Dividing by the scale brings the bar's size back to CSS pixels, the page's unit. At scale 1.5
  // the bar is 1170×720, which gives 780×480: a page of 760×475 passes, one of 780×470 does not.
  return p.mode == "bar" && std::fabs(p.w - z.barW / z.scale) <= 24 && std::fabs(p.h - z.barH / z.scale) <= 8;
}

bool metricsFull() { return page().mode == "full"; }

void apiWinMetrics(const http::Request& req, http::Response& res) {
  Report r;
  std::string err;
  if (!decodeReport(req.body, r, err)) return routes::apiErr(res, err);
  // Stored in config.json as given: only a colour may be kept.
  for (const std::string* c : {&r.top, &r.edge, &r.bg, &r.sur}) {
    if (!c->empty() && !isHexColor(*c))
      return routes::writeJSON(res, 400, nlohmann::json{{"error", "颜色须为 #rrggbb 格式"}});
  }

  if (r.h > 0) {
    gLastMono = mono::nowNs();
    gLastTime = nowNanos();
    gPaint = r.paint;
    std::lock_guard<std::mutex> lock(gLock);
    gPage = {r.mode, clampInt(r.w), clampInt(r.h)};
  }

  if (!r.top.empty() || !r.edge.empty() || !r.bg.empty() || !r.sur.empty()) {
    config::Settings before = config::snapshot();
    if (r.top.empty()) r.top = before.frameTop;
    if (r.edge.empty()) r.edge = before.frameEdge;
    if (r.bg.empty()) r.bg = before.frameSide;
    if (r.sur.empty()) r.sur = before.frameSur;
    colors::setFrameColors(r.top, r.edge, r.bg, r.sur);
    if (r.top != before.frameTop || r.edge != before.frameEdge || r.bg != before.frameSide || r.sur != before.frameSur) {
      config::update([&](config::Settings& s) {
        s.frameTop = r.top;
        s.frameEdge = r.edge;
        s.frameSide = r.bg;
        s.frameSur = r.sur;
      });
    }
    mode::Form cur = mode::current();
    if (cur == mode::Form::Bar) desktop::setBorderColor(colors::frameEdgeBGR());
    else if (cur == mode::Form::Ball && r.sur != before.frameSur) desktop::showBall();
  }

  if (r.w > 0 && r.h > 0) {
    gViewportH = geom::toPhysical(static_cast<double>(clampInt(r.h)));
    desktop::syncShape();
  }
  ok(res);
}

void apiWinMove(const http::Request& req, http::Response& res) {
  nlohmann::json j;
  std::string err;
  if (!routes::decodeObject(req.body, "move", j, err)) return routes::apiErr(res, err);
  int64_t dx = 0, dy = 0;
  for (auto [key, into] : {std::pair{"dx", &dx}, std::pair{"dy", &dy}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_number_integer()) return routes::apiErr(res, std::string("member ") + key + " is not an integer");
    *into = it->get<int64_t>();
  }
  int x = clampInt(dx), y = clampInt(dy);
  if (mode::current() == mode::Form::Bar) desktop::moveBar(geom::toPhysical(x), geom::toPhysical(y));
  else desktop::moveBall(x, y);
  ok(res);
}

}  // namespace metrics
