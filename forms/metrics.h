#pragma once
#include <cstdint>
#include <string>

#include "service/http.h"

// What the page last reported about its window: the host's only sign that
// the page is alive and has drawn a given form.
namespace metrics {

// Unix nanoseconds of the last report with h > 0 (or of the last browser launch).
int64_t lastTime();
// The same moment on the monotonic clock, for elapsed-time decisions.
int64_t lastMono();
void touch();  // a browser launch counts as a sign of life
int64_t paintSeq();

struct Page {
  std::string mode;
  int w = 0, h = 0;
};
Page page();
int viewportPhysicalH();

bool metricsBar();
// Form "bar" at the bar's size: |w − barW/s| ≤ 24 and |h − barH/s| ≤ 8 (CSS pixels).
bool metricsBarSized();
bool metricsFull();

void apiWinMetrics(const http::Request& req, http::Response& res);
void apiWinMove(const http::Request& req, http::Response& res);

}  // namespace metrics
