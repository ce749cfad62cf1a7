#pragma once
#include <array>
#include <cstdint>

#include "forms/geometry.h"

// The full window's box as numbers: its caption band, what a point on the box
// or on its edge strips means, and where the browser window goes so that only
// its web content shows below the caption. No window is touched here; the
// window procedures read these.
namespace fullbox {

// Sizes at a DPI scale, each rounded half up.
struct Metrics {
  int caption = 30;  // height of the caption band
  int button = 46;   // width of one caption button
  int border = 4;    // width of the resize strips
};
Metrics metricsFor(double scale);

// The caption of a box whose client area is `width` wide. The three buttons
// (minimise, maximise or restore, close) sit at the right end, left to right.
struct Caption {
  geom::Rect band;
  geom::Rect icon;
  geom::Rect title;
  std::array<geom::Rect, 3> buttons;
  std::array<char16_t, 3> glyphs;  // Segoe MDL2 Assets code points
  int titleFont = -12;             // character heights, as CreateFontW takes them
  int glyphFont = -10;
};
Caption captionLayout(int width, double scale, bool zoomed);

// The caption's text colour (0xRRGGBB) on a band of the given colour: the
// usual light grey, dark on a light band (the light theme), so it stays legible.
uint32_t captionTextColour(uint8_t r, uint8_t g, uint8_t b);

// The content area's height under the caption: never below 40.
int contentHeight(int clientHeight, double scale);

// The system's hit-test codes, so this stays free of the platform headers.
enum Hit : int {
  kTransparent = -1,
  kClient = 1,
  kCaption = 2,
  kMinButton = 8,
  kMaxButton = 9,
  kLeft = 10,
  kRight = 11,
  kTop = 12,
  kTopLeft = 13,
  kTopRight = 14,
  kBottom = 15,
  kBottomLeft = 16,
  kBottomRight = 17,
  kClose = 20,
};

// (x, y) relative to the box's window rectangle of w×h.
Hit boxHit(int x, int y, int w, int h, double scale);
// (x, y) relative to the edge window's rectangle of w×h: its left, right and
// bottom strips resize, the rest lets the press through to the page.
Hit edgeHit(int x, int y, int w, int h, double scale);

// How far the browser's render child lies inside the browser window.
struct Insets {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Insets&) const = default;
};
// Measured from the two window rectangles; implausible ones (negative, or
// left or top beyond 200) are all 0.
Insets measureInsets(const geom::Rect& browser, const geom::Rect& child);
// The insets a layout uses without a render child to measure: the stored
// ones, with a top of 0 or beyond 200 replaced by the usual caption strip.
Insets fallbackInsets(const Insets& stored, double scale);

// The browser window's rectangle in the box's client space (w×h client) that
// puts the render child exactly over the content area below the caption.
geom::Rect childRect(int w, int h, const Insets& in, double scale);

// Whether a render child at `child` (screen) covers the content area of a box
// whose client origin is (ox, oy) and client size w×h, within a pixel.
bool childSettled(const geom::Rect& child, int ox, int oy, int w, int h, double scale);

// The first row of a window (whose top is at screen row `top`) left visible
// when everything at or above screen row y is clipped; 0 means no clipping.
int clipTopRows(int y, int top);

// The edge window: its screen rectangle over the content area, and the three
// strips (left, right, bottom; in its own coordinates) that make its region.
struct Edge {
  geom::Rect rect;
  std::array<geom::Rect, 3> strips;
};
Edge edgeLayout(int ox, int oy, int w, int h, double scale);

}  // namespace fullbox
