#include "forms/geometry.h"

#include <algorithm>
#include <atomic>

#include "host/log.h"

namespace geom {

namespace {
// No lock guards the sizes, so applyScale must run before other threads read them; the strip
// changes later and is atomic.
Sizes gSizes;
std::atomic<int> gStrip{32};
}

int truncInt(double v) {
  if (!(v == v)) return 0;
  // The range is tested before the cast, because casting an out-of-range double to int is
  // undefined.
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

int scaled(int at96, double scale) { return truncInt(at96 * scale + 0.5); }

Sizes sizesFor(double s) {
  Sizes z;
  z.scale = s;
  z.barW = scaled(780, s);
  z.barH = scaled(480, s);
  z.ballCircle = scaled(52, s);
  z.ballDiameter = scaled(56, s);
  z.frameInset = scaled(8, s);
  z.frameRadius = scaled(8, s);
  z.captionStrip = scaled(32, s);
  return z;
}

const Sizes& sizes() { return gSizes; }

void applyScale(double scale) {
  gSizes = sizesFor(scale);
  gStrip = gSizes.captionStrip;
}

int captionStrip() { return gStrip.load(); }
void setCaptionStrip(int px) { gStrip = px; }

void initDPI() {
  int dpi = systemDpi();
  if (dpi <= 0) dpi = 96;
  applyScale(dpi / 96.0);
  logLine("dpi: scale=%.2f bar=%dx%d", gSizes.scale, gSizes.barW, gSizes.barH);
}

}  // namespace geom

namespace geom {

bool rectSane(const Rect& r, WH s) {
  return r.left > -4000 && r.top > -4000 && r.left < s.w && r.top < s.h && r.width() >= 100 && r.height() >= 60;
}
bool rectSane(const Rect& r) { return rectSane(r, screenWH()); }

XY clampXY(int x, int y, int w, int h, WH s) {
  // On a 1920-wide screen a 780-wide window gets maxX 1140, so x 1500 becomes 1140; a 2500-wide
  // one gets maxX 0.
  int maxX = s.w - std::min(s.w, w);
  int maxY = s.h - std::min(s.h, h);
  return {std::min(std::max(x, 0), maxX), std::min(std::max(y, 0), maxY)};
}
XY clampXY(int x, int y, int w, int h) { return clampXY(x, y, w, h, screenWH()); }

Rect fitRect(int x, int y, int w, int h, const Rect& a) {
  w = std::max(0, std::min(w, a.width()));
  h = std::max(0, std::min(h, a.height()));
  x = std::min(std::max(x, a.left), a.right - w);
  y = std::min(std::max(y, a.top), a.bottom - h);
  return {x, y, x + w, y + h};
}

std::vector<Step> tweenSteps(const Rect& f, int x, int y, int w, int h) {
  std::vector<Step> steps;
  steps.reserve(12);
  for (int i = 1; i <= 12; ++i) {
    // q falls from 11/12 to 0, so p rises quickly at first and ends at 1: step 6 has p 0.875, and
    // a move from 0 to 80 stands at 70.
    double q = 1.0 - i / 12.0;
    double p = 1.0 - q * q * q;
    steps.push_back({static_cast<int>(f.left + (x - f.left) * p), static_cast<int>(f.top + (y - f.top) * p),
                     static_cast<int>(f.width() + (w - f.width()) * p), static_cast<int>(f.height() + (h - f.height()) * p)});
  }
  return steps;
}

int toPhysical(double css) { return truncInt(css * sizes().scale + 0.5); }

Rect placementToScreen(const Rect& normal, const Rect& workArea, const Rect& monitor, bool toolWindow) {
  if (toolWindow) return normal;
  // With a 40-pixel taskbar along the top, dy is 40 and a stored top of 0 becomes 40; a taskbar
  // along the bottom gives no offset.
  int dx = workArea.left - monitor.left, dy = workArea.top - monitor.top;
  return {normal.left + dx, normal.top + dy, normal.right + dx, normal.bottom + dy};
}

}  // namespace geom
