/*
 * Draws the bar's frame and the plain cover pixel by pixel into the caller's buffer, keeping no
 * state between calls. A key of size, caption strip, colours and scale goes in; frameRender first
 * works out what depends on the column, then walks the rows and decides for each pixel whether it
 * is hole, rounded-off corner, edge ring or gradient. Both renderers check the size before they
 * touch the buffer, so a refused call leaves the old picture in place.
 */
#include "forms/framepaint.h"

#include <algorithm>
#include <cmath>

#include "forms/geometry.h"

namespace framepaint {

namespace {

// sin 25° and cos 25°: the direction of a 155° CSS linear gradient.
constexpr double kSin25 = 0.42262, kCos25 = 0.90631;
// Marks a row or column outside the corner zones; it lies far beyond the 4000-pixel limit, so no
// real arc centre can equal it.
constexpr double kNone = -1e9;

// Products are cut, not rounded: a = 0.5 turns 255 into 127, for the colours and for alpha alike.
uint32_t pack(colors::RGB c, double a) {
  auto ch = [a](uint8_t v) { return static_cast<uint32_t>(static_cast<int>(v * a)); };
  return (static_cast<uint32_t>(static_cast<int>(255 * a)) << 24) | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

colors::RGB mix(colors::RGB a, colors::RGB b, double f) {
  auto ch = [f](uint8_t x, uint8_t y) { return static_cast<uint8_t>(static_cast<int>(x * (1 - f) + y * f)); };
  return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b)};
}

}  // namespace

colors::Frame drawnColours(const colors::Frame& c, bool reported) {
  if (reported) return c;
  return {c.surface, c.surface, c.surface, c.surface};
}

// Built from the drawn colours, so before a report two keys that differ only in edge, top or side
// still compare equal.
FrameKey frameKey(int w, int h, int topBand, const colors::Frame& c, bool reported, double scale) {
  return {w, h, topBand, drawnColours(c, reported), scale};
}

bool frameSizeOK(int w, int h) { return w >= 40 && w <= 4000 && h >= 40 && h <= 4000; }
bool coverSizeOK(int w, int h) { return w >= 8 && w <= 4000 && h >= 8 && h <= 4000; }

bool frameRender(const FrameKey& k, Pixels& out) {
  const int W = k.w, H = k.h;
  if (!frameSizeOK(W, H)) return false;
  const double s = k.scale;
  const geom::Sizes z = geom::sizesFor(s);
  const int u = z.frameInset;
  const double rho = z.frameRadius;
  // At most half the height, so a tall caption strip can't push the hole's top past the middle.
  const int r = std::clamp(k.topBand, 0, H / 2);
  const int hb = H - u - std::max(geom::truncInt(7 * s), 4);
  const int gw = std::max(W - 2 * u, 8), gh = std::max(H - r - u, 8);
  // Length of the gradient line across the gw×gh area, so t runs from 0 at its top left to nearly
  // 1 at its bottom right.
  const double D = kCos25 * gh + kSin25 * gw;
  const double soft = 1.5 * s;
  const colors::Frame& c = k.colours;

  out.w = W, out.h = H;
  out.px.assign(static_cast<size_t>(W) * H, 0);

  // What depends on the column alone.
  std::vector<double> holeCx(W), outerCx(W), tx(W);
  std::vector<char> bandX(W);
  for (int j = 0; j < W; ++j) {
    double px = j + 0.5;
    bandX[j] = u <= px && px < W - u;
    holeCx[j] = px < u + rho ? u + rho : px > W - u - rho ? W - u - rho : kNone;
    outerCx[j] = px < rho ? rho : px > W - rho ? W - rho : kNone;
    double gx = std::min(std::max(px - u, 0.0), gw - 1.0);
    tx[j] = kSin25 * (gx - gw / 2.0);
  }
  // The hole's columns are one run: rows inside the hole band away from its
  // corners skip it whole.
  const int holeFrom = std::min(u, W), holeTo = std::max(W - u, holeFrom);

  for (int i = 0; i < H; ++i) {
    const double py = i + 0.5;
    const bool bandY = r <= py && py < hb;
    const double holeCy = py < r + rho ? r + rho : py > hb - rho ? hb - rho : kNone;
    const double outerCy = py < rho ? rho : py > H - rho ? H - rho : kNone;
    const double gy = std::min(std::max(py - r, 0.0), gh - 1.0);
    const double ty = kCos25 * (gy - gh / 2.0);
    uint32_t* row = out.px.data() + static_cast<size_t>(i) * W;
    const bool wholeHole = bandY && holeCy == kNone && holeTo > holeFrom;
    for (int j = 0; j < W; ++j) {
      if (wholeHole && j == holeFrom) {
        // The loop's own ++j then moves on to holeTo, the first column right of the hole; the
        // skipped pixels keep the 0 from assign.
        j = holeTo - 1;
        continue;
      }
      const double px = j + 0.5;
      if (bandY && bandX[j]) {
        // The arc can cut the hole only where row and column both lie in a corner zone; elsewhere
        // in the band the pixel stays transparent.
        if (holeCy == kNone || holeCx[j] == kNone) continue;
        if (std::hypot(px - holeCx[j], py - holeCy) <= rho) continue;
      }
      double a = 1;
      if (outerCy != kNone && outerCx[j] != kNone) {
        double d = std::hypot(px - outerCx[j], py - outerCy);
        // Alpha falls from 1 to 0 over soft pixels beyond the arc: at scale 1, d = rho + 0.75
        // gives 0.5.
        if (d > rho) a = std::max(0.0, 1 - (d - rho) / soft);
        if (a <= 0) continue;
      }
      colors::RGB col;
      if (i == 0 || j == 0 || i == H - 1 || j == W - 1) {
        col = c.edge;
      } else {
        double t = std::clamp((ty + tx[j]) / D + 0.5, 0.0, 1.0);
        // Two ramps that meet at the surface colour: t = 0.17 is half top and half surface, t =
        // 0.67 half surface and half side.
        col = t <= 0.34 ? mix(c.top, c.surface, t / 0.34) : mix(c.surface, c.side, (t - 0.34) / 0.66);
      }
      row[j] = pack(col, a);
    }
  }
  return true;
}

bool coverRender(int w, int h, colors::RGB surface, Pixels& out) {
  if (!coverSizeOK(w, h)) return false;
  out.w = w, out.h = h;
  out.px.assign(static_cast<size_t>(w) * h, pack(surface, 1));
  return true;
}

}  // namespace framepaint
