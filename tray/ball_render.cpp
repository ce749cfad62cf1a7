/*
 * Draws the ball pixel by pixel into a memory buffer. For each pixel renderBall blends the rim
 * colour with the body colour by distance from the centre, lays the mark over that, and multiplies
 * by the coverage of the disc's edge. Coordinates gx, gy are measured from the centre, with y
 * growing downward.
 */
#include "tray/ball_render.h"

#include <algorithm>
#include <cmath>

#include "tray/icons.h"

namespace tray {

namespace {

struct Col {
  double r, g, b;
};
Col mix(Col a, Col b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Col lighten(Col c, double k) { return {c.r + (255 - c.r) * k, c.g + (255 - c.g) * k, c.b + (255 - c.b) * k}; }

constexpr double kPi = 3.14159265358979323846;

// The rim runs once around the three accent colours.
Col rimAt(double gx, double gy) {
  static const Col P0{34, 211, 238}, P1{167, 139, 250}, P2{244, 114, 182};
  // Maps the angle to 0..1, starting and ending at the left edge. Both ends give P0, so the rim
  // shows no seam there.
  const double t = (kPi + std::atan2(gy, gx)) / (2 * kPi);
  Col c = t < 1.0 / 3 ? mix(P0, P1, 3 * t) : t < 2.0 / 3 ? mix(P1, P2, 3 * (t - 1.0 / 3)) : mix(P2, P0, 3 * (t - 2.0 / 3));
  return lighten(c, 0.28);
}

Col bodyAt(double gx, double gy, double d, double R, bool light) {
  if (light) {
    // White at the centre, falling to (226, 236, 246) at distance R.
    const double e = d / R;
    return {255 - 29 * e, 255 - 19 * e, 255 - 9 * e};
  }
  const double e = 0.5 * d / R;
  // A highlight toward the upper left.
  const double h = std::max(0.0, 1 - std::hypot(gx + 0.35 * R, gy + 0.4 * R) / (1.1 * R));
  return {8 * e + (13 + 10 * h) * (1 - e), 14 * e + (22 + 14 * h) * (1 - e), 26 * e + (38 + 18 * h) * (1 - e)};
}

Col markAt(double p, bool light) {
  const Col a = light ? Col{2, 132, 199} : Col{34, 211, 238};
  const Col b = light ? Col{79, 70, 229} : Col{14, 165, 233};
  const Col c = light ? Col{124, 58, 237} : Col{167, 139, 250};
  // At p = 1 the second blend has gone only 0.6 of the way to c.
  return p < 0.55 ? mix(a, b, p / 0.55) : mix(b, c, std::min(1.0, (p - 0.55) / 0.75));
}

}  // namespace

int ballSize(double scale) { return static_cast<int>(std::floor(56 * scale + 0.5)); }

bool ballLight(const std::optional<std::array<uint8_t, 3>>& c) {
  if (!c) return false;
  return 0.2126 * (*c)[0] + 0.7152 * (*c)[1] + 0.0722 * (*c)[2] >= 128;
}

std::vector<uint8_t> renderBall(int s, double scale, bool light) {
  if (s < 1 || s > 512) return {};
  std::vector<uint8_t> px(static_cast<size_t>(s) * s * 4, 0);
  const double R = s / 2.0, a = 1.5 * scale;
  // At scale 1 and s = 56, R is 28 and rIn 24.3, so body turns to rim between 23.55 and 25.05.
  const double rIn = R - a - 2.2 * scale, w = std::max(0.75, 0.75 * scale);
  const double L = 0.66 * s, unit = L / 24;
  for (int i = 0; i < s; ++i) {
    for (int j = 0; j < s; ++j) {
      const double gx = j + 0.5 - R, gy = i + 0.5 - R, d = std::hypot(gx, gy);
      // Full up to R - a, then falls evenly to 0 at R, which smooths the outline.
      const double alpha = d <= R - a ? 1.0 : std::max(0.0, 1 - (d - (R - a)) / a);
      // The buffer started as zeros, so skipped pixels stay transparent.
      if (alpha <= 0) continue;
      const double q = std::clamp((d - (rIn - w)) / (2 * w), 0.0, 1.0);
      const double k = 1 - (3 - 2 * q) * q * q;  // 1 inside the body, 0 on the rim
      Col c = mix(rimAt(gx, gy), bodyAt(gx, gy, d, R, light), k);
      // Counts how many of four points in the pixel lie on the mark; 2 of 4 blends its colour in
      // by half.
      int n = 0;
      for (double sx : {gx - 0.25, gx + 0.25})
        for (double sy : {gy - 0.25, gy + 0.25})
          if (markGlyph(sx / unit + 12, sy / unit + 12)) ++n;
      if (n > 0) c = mix(c, markAt(std::clamp((gx + gy) / L + 0.5, 0.0, 1.0), light), n / 4.0);
      uint8_t* o = &px[(static_cast<size_t>(i) * s + j) * 4];
      o[0] = static_cast<uint8_t>(c.b * alpha);
      o[1] = static_cast<uint8_t>(c.g * alpha);
      o[2] = static_cast<uint8_t>(c.r * alpha);
      o[3] = static_cast<uint8_t>(255 * alpha);
    }
  }
  return px;
}

}  // namespace tray
