/*
 * Plain arithmetic on rectangles and flags; nothing here keeps state or touches a window. plan
 * turns one ShapeState into the steps its caller carries out, and uses measureStrip for both the
 * boxed and the bare window.
 */
#include "forms/barshape.h"

#include <cstdlib>

namespace barshape {

geom::Rect boxRect(geom::WH screen, int barW, int barH) {
  geom::XY p = geom::clampXY((screen.w - barW) / 2, screen.h * 20 / 100, barW, barH, screen);
  return {p.x, p.y, p.x + barW, p.y + barH};
}

// The window is taller than its box: with strip 40 and barH 100 it is 140 high, and the box shows
// the lower 100.
geom::Rect childRect(int strip, int barW, int barH) { return {0, -strip, barW, barH}; }

bool childStrayed(const geom::Rect& c, const geom::Rect& box, int strip, int barW, int barH) {
  return std::abs(c.left - box.left) > 3 || std::abs(c.top - (box.top - strip)) > 3 ||
         std::abs(c.width() - barW) > 3 || std::abs(c.height() - (strip + barH)) > 3;
}

std::optional<geom::Rect> d3dTarget(const geom::Rect& b, const geom::Rect& r, const geom::Rect& d) {
  int left = r.left - b.left, right = b.right - r.right;
  if (left < 0 || left > 200 || right < 0 || right > 200 || r.width() < 40 || b.height() < 40) return std::nullopt;
  // Browser {100,0,900,600} with render {108,40,892,592} has insets of 8 and gives
  // {108,0,892,600}.
  geom::Rect to{r.left, b.top, r.right, b.bottom};
  if (std::abs(d.left - to.left) <= 3 && std::abs(d.right - to.right) <= 3 && std::abs(d.top - to.top) <= 3 &&
      std::abs(d.bottom - to.bottom) <= 3)
    return std::nullopt;
  return to;
}

std::optional<int> measureStrip(int windowH, int viewportH, int strip) {
  if (viewportH <= 0 || viewportH >= windowH) return std::nullopt;
  int e = windowH - viewportH;
  if (e >= 200 || e == strip) return std::nullopt;
  return e;
}

ShapeSteps plan(const ShapeState& s) {
  ShapeSteps out;
  if (!s.bar || !s.window) return out;
  if (s.boxActive) {
    out.target = Target::Box;
    // While the bar settles, rebuildRegion stays false, so a dirty region waits for a later sync.
    if (!s.settling) {
      out.strip = measureStrip(s.windowH, s.viewportH, s.strip);
      out.rebuildRegion = s.regionDirty || out.strip.has_value();
    }
    out.syncFrame = true;
    return out;
  }
  if (s.boxExists) return out;
  out.target = Target::Bare;
  out.stripFrame = s.captionBits;
  out.strip = measureStrip(s.windowH, s.viewportH, s.strip);
  // A returned caption forces a new region even when the strip measures the same.
  out.rebuildRegion = s.regionDirty || out.strip.has_value() || out.stripFrame;
  out.syncFrame = true;
  return out;
}

}  // namespace barshape
