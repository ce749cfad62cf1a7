#include "forms/geometry.h"

#include "host/log.h"

namespace geom {

namespace {
Sizes gSizes;
}

int scaled(int at96, double scale) { return static_cast<int>(at96 * scale + 0.5); }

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

void initDPI() {
  int dpi = systemDpi();
  if (dpi <= 0) dpi = 96;
  gSizes = sizesFor(dpi / 96.0);
  logf("dpi: scale=%.2f bar=%dx%d", gSizes.scale, gSizes.barW, gSizes.barH);
}

}  // namespace geom
