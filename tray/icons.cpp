/*
 * Defines the mark as a geometric test and samples it into icon images. markDIB takes 16 points
 * per pixel, colours each one as mark or background gradient inside a rounded square, and averages
 * them; trayICO puts a file header before the 32-pixel result. Integers are written byte by byte
 * in little-endian order, whatever the host's own order.
 */
#include "tray/icons.h"

#include <algorithm>
#include <cmath>

namespace tray {

namespace {

// r is the distance from centre to corner; the corners point up and down, and the flat sides lie
// at x = ±0.866r.
bool hex(double x, double y, double r) {
  double k = 0.8660254;
  return k * r >= std::max({std::fabs(x), std::fabs(0.5 * x + k * y), std::fabs(-0.5 * x + k * y)});
}

void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

struct RGB {
  double r, g, b;
};
RGB mix(RGB a, RGB b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

}  // namespace

bool markGlyph(double u, double v) {
  double x = u - 12, y = v - 12;
  if (hex(x, y, 9.4) && !hex(x, y, 7.4)) return true;
  // An exponent below 1 bends the sides inward: the star reaches 4.3 along the axes but only about
  // 1.7 in x and y on the diagonal.
  return std::pow(std::fabs(x), 0.75) + std::pow(std::fabs(y), 0.75) <= std::pow(4.3, 0.75);
}

std::vector<uint8_t> markDIB(int n) {
  std::vector<uint8_t> out;
  out.reserve(40 + static_cast<size_t>(n) * n * 4 + static_cast<size_t>(n) * ((n + 31) / 32) * 4);
  put32(out, 40);
  put32(out, static_cast<uint32_t>(n));
  // The icon format counts the colour rows and the mask rows together.
  put32(out, static_cast<uint32_t>(2 * n));
  put16(out, 1);
  put16(out, 32);
  for (int i = 0; i < 6; ++i) put32(out, 0);

  const double c = n / 2.0, r = 9.0 * n / 32.0;
  const RGB from{34, 211, 238}, midc{14, 165, 233}, to{167, 139, 250}, ink{4, 18, 31};
  for (int row = n - 1; row >= 0; --row) {
    for (int col = 0; col < n; ++col) {
      double sr = 0, sg = 0, sb = 0;
      int inside = 0;
      for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
          double x = col + (a + 0.5) / 4, y = row + (b + 0.5) / 4;
          // How far the point lies past the straight part of each side. Only where both are
          // positive does the corner circle decide.
          double ex = std::fabs(x - c) - (c - r), ey = std::fabs(y - c) - (c - r);
          if (!(ex <= 0 || ey <= 0 || ex * ex + ey * ey <= r * r)) continue;
          ++inside;
          RGB px;
          if (markGlyph(24 * x / n, 24 * y / n)) {
            px = ink;
          } else {
            double p = (x + y) / (2.0 * n - 2);
            px = p < 0.55 ? mix(from, midc, p / 0.55) : mix(midc, to, std::min(1.0, (p - 0.55) / 0.75));
          }
          sr += px.r, sg += px.g, sb += px.b;
        }
      }
      // Divided by all 16 samples, not by inside, which leaves the colour premultiplied.
      out.push_back(static_cast<uint8_t>(sb / 16));
      out.push_back(static_cast<uint8_t>(sg / 16));
      out.push_back(static_cast<uint8_t>(sr / 16));
      out.push_back(static_cast<uint8_t>(255 * inside / 16));
    }
  }
  // Mask rows are padded to 32 bits: 128 bytes for n = 32.
  out.insert(out.end(), static_cast<size_t>(n) * ((n + 31) / 32) * 4, 0);
  return out;
}

std::vector<uint8_t> trayICO() {
  std::vector<uint8_t> img = markDIB(32);
  std::vector<uint8_t> out;
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  out.push_back(32);
  out.push_back(32);
  out.push_back(0);
  out.push_back(0);
  put16(out, 1);
  put16(out, 32);
  put32(out, static_cast<uint32_t>(img.size()));
  // The image offset: 6 bytes of header plus one 16-byte entry.
  put32(out, 22);
  out.insert(out.end(), img.begin(), img.end());
  return out;
}

}  // namespace tray
