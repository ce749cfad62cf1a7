#pragma once
#include <cstdint>
#include <vector>

#include "forms/colors.h"

// The quick bar's frame and the plain cover, drawn on the CPU into a plain
// pixel buffer: 32-bit top-down pixels, bytes blue, green, red, alpha, colour
// premultiplied by alpha. Pushing the buffer to a layered window is the
// platform's business; the drawing itself is tested here.
namespace framepaint {

struct Pixels {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0xAARRGGBB in memory order B, G, R, A
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

inline uint8_t alphaOf(uint32_t p) { return static_cast<uint8_t>(p >> 24); }
inline uint8_t redOf(uint32_t p) { return static_cast<uint8_t>(p >> 16); }
inline uint8_t greenOf(uint32_t p) { return static_cast<uint8_t>(p >> 8); }
inline uint8_t blueOf(uint32_t p) { return static_cast<uint8_t>(p); }

// Everything a frame's pixels depend on. Two equal keys draw the same frame,
// so a sync whose key did not change only moves the window.
struct FrameKey {
  int w = 0, h = 0;
  int topBand = 0;  // 0 while the bar box holds the browser, else the caption strip
  colors::Frame colours;  // as drawn: before any report all four are the surface
  double scale = 1.0;
  bool operator==(const FrameKey&) const = default;
};

// The colours a frame is drawn in: before any colour report the frame shows
// the surface colour alone.
colors::Frame drawnColours(const colors::Frame& c, bool reported);

FrameKey frameKey(int w, int h, int topBand, const colors::Frame& c, bool reported, double scale);

// Sizes the frame and the cover can be drawn at; outside them nothing is drawn.
bool frameSizeOK(int w, int h);
bool coverSizeOK(int w, int h);

// The frame for a w×h quick bar: an opaque rim in the page's 155° gradient
// with rounded outer corners, the outermost ring in the edge colour, and a
// transparent hole (rounded at its corners) where the page shows through.
// False, with `out` untouched, outside the frame sizes.
bool frameRender(const FrameKey& k, Pixels& out);

// The cover: the surface colour, opaque. False outside the cover sizes.
bool coverRender(int w, int h, colors::RGB surface, Pixels& out);

}  // namespace framepaint
