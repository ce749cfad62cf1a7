/*
 * Works out the full window's sizes, caption rectangles, hit tests and browser placement as pure
 * arithmetic. The scaled sizes come from metricsFor, so painting, hit-testing and layout agree as
 * long as they are given the same scale. Placement is a chain: insets are measured, or filled in
 * from stored ones, childRect shifts and enlarges the browser window by them, and childSettled
 * later checks where the render child really landed.
 */
#include "forms/fullbox_layout.h"

#include <algorithm>
#include <cstdlib>

namespace fullbox {

Metrics metricsFor(double scale) {
  return {geom::scaled(30, scale), geom::scaled(46, scale), geom::scaled(4, scale)};
}

Caption captionLayout(int width, double scale, bool zoomed) {
  const Metrics m = metricsFor(scale);
  Caption c;
  c.band = {0, 0, width, m.caption};
  const int icon = geom::scaled(16, scale), ix = geom::scaled(10, scale), iy = (m.caption - icon) / 2;
  c.icon = {ix, iy, ix + icon, iy + icon};
  c.title = {geom::scaled(32, scale), 0, width - 3 * m.button - geom::scaled(8, scale), m.caption};
  // Counted from the right end: at width 1000 and scale 1 the left sides are 862, 908 and 954.
  for (int i = 0; i < 3; ++i) c.buttons[i] = {width + m.button * (i - 3), 0, width + m.button * (i - 2), m.caption};
  c.glyphs = {u'\uE921', zoomed ? u'\uE923' : u'\uE922', u'\uE8BB'};
  c.titleFont = -geom::scaled(12, scale);
  c.glyphFont = -geom::scaled(10, scale);
  return c;
}

uint32_t captionTextColour(uint8_t r, uint8_t g, uint8_t b) {
  // Relative luminance of the band, sRGB weights on the 0–255 values.
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  // Pure green comes to about 182 and gets dark text, pure blue to about 18 and gets light text.
  return y > 140 ? 0x202833 : 0xE8E8E8;
}

int contentHeight(int clientHeight, double scale) { return std::max(40, clientHeight - metricsFor(scale).caption); }

Hit boxHit(int x, int y, int w, int h, double scale) {
  const Metrics m = metricsFor(scale);
  const int M = m.border, B = m.button;
  // The resize strips are tested before the caption, so they win where they overlap a button: at
  // scale 1 a press at y = 2 over the close button resizes.
  if (y < M) return x < M ? kTopLeft : x < w - M ? kTop : kTopRight;
  if (y >= h - M) return x < M ? kBottomLeft : x < w - M ? kBottom : kBottomRight;
  if (x < M) return kLeft;
  if (x >= w - M) return kRight;
  if (y >= m.caption) return kClient;
  if (x >= w - B) return kClose;
  if (x >= w - 2 * B) return kMaxButton;
  if (x < w - 3 * B) return kCaption;
  return kMinButton;
}

Hit edgeHit(int x, int y, int w, int h, double scale) {
  const int M = metricsFor(scale).border;
  if (y < h - M) return x < M ? kLeft : x < w - M ? kTransparent : kRight;
  return x < M ? kBottomLeft : x < w - M ? kBottom : kBottomRight;
}

Insets measureInsets(const geom::Rect& browser, const geom::Rect& child) {
  Insets in{child.left - browser.left, child.top - browser.top, browser.right - child.right, browser.bottom - child.bottom};
  if (in.left < 0 || in.top < 0 || in.right < 0 || in.bottom < 0 || in.left > 200 || in.top > 200) return {};
  return in;
}

Insets fallbackInsets(const Insets& stored, double scale) {
  Insets in = stored;
  // Before any measurement all four are 0; at scale 1 the top then becomes 32 and the other three
  // stay 0.
  if (in.top <= 0 || in.top > 200) in.top = geom::scaled(32, scale);
  return in;
}

geom::Rect childRect(int w, int h, const Insets& in, double scale) {
  const int c = metricsFor(scale).caption, content = contentHeight(h, scale);
  // With insets 8, 32, 8, 8 at scale 1, an 800×600 client gives left -8, top -2 and size 816×610,
  // which puts the render child at 0,30 with size 800×570.
  const int x = -in.left, y = c - in.top;
  return {x, y, x + w + in.left + in.right, y + content + in.top + in.bottom};
}

bool childSettled(const geom::Rect& child, int ox, int oy, int w, int h, double scale) {
  const int c = metricsFor(scale).caption;
  auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
  return near(child.left, ox) && near(child.top, oy + c) && near(child.width(), w) && near(child.height(), h - c);
}

// For y = 130 and top = 98 the result is 33: rows 0 to 32 are cut, row y among them.
int clipTopRows(int y, int top) { return std::max(0, y - top + 1); }

Edge edgeLayout(int ox, int oy, int w, int h, double scale) {
  const Metrics m = metricsFor(scale);
  const int g = contentHeight(h, scale), M = m.border;
  Edge e;
  e.rect = {ox, oy + m.caption, ox + w, oy + m.caption + g};
  // The content area minus its inside: strips along the left, right and
  // bottom, none along the top (the caption resizes there).
  e.strips = {geom::Rect{0, 0, std::min(M, w), g}, geom::Rect{std::max(0, w - M), 0, w, g},
              geom::Rect{0, std::max(0, g - M), w, g}};
  return e;
}

}  // namespace fullbox
