#pragma once
#include <vector>

// The DPI scale and the sizes derived from it: each is the 96-dpi value times
// the scale, plus 0.5, truncated. They hold the 96-dpi values until initDPI.
namespace geom {

struct Sizes {
  double scale = 1.0;
  int barW = 780;
  int barH = 480;
  int ballCircle = 52;
  int ballDiameter = 56;
  int frameInset = 8;
  int frameRadius = 8;
  int captionStrip = 32;
};

Sizes sizesFor(double scale);
int scaled(int at96, double scale);

// Fixed once at start, read everywhere.
const Sizes& sizes();
// Fixes the scale and the sizes (initDPI does this once at start).
void applyScale(double scale);

// The height of the browser's own band above the page viewport: starts as
// the scaled 32 and is re-measured from the page's reports while the quick
// bar is shown. Read by every window part and the start-up placement.
int captionStrip();
void setCaptionStrip(int px);

// Makes the process DPI-aware, reads the system DPI, fixes the sizes and logs
// "dpi: scale=%.2f bar=%dx%d".
void initDPI();

// Platform part: set DPI awareness and return the system DPI (96 when unknown).
int systemDpi();

}  // namespace geom

namespace geom {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct WH {
  int w, h;
};
struct XY {
  int x, y;
};

// Primary screen size; 1920×1080 where the system reports 0. Platform part.
WH screenWH();

// Not parked, not tiny, not off screen.
bool rectSane(const Rect& r, WH screen);
bool rectSane(const Rect& r);
// The position that keeps a w×h window on the screen; too large ones go to 0.
XY clampXY(int x, int y, int w, int h, WH screen);
XY clampXY(int x, int y, int w, int h);

// The primary monitor's work area: the screen short of the taskbar (the
// whole screen where the system names none). Platform part.
Rect workArea();
// A w×h rectangle at (x, y) made to fit `area`: no larger than it, moved onto it.
Rect fitRect(int x, int y, int w, int h, const Rect& area);

// The 12 steps of the ease-out animation from `from` to (x, y, w, h); the
// last lands exactly on the target.
struct Step {
  int x, y, w, h;
};
std::vector<Step> tweenSteps(const Rect& from, int x, int y, int w, int h);

// A window's restored rectangle (its placement's rcNormalPosition) on the
// screen: the system keeps it in work-area coordinates, except for tool
// windows, whose placement is in screen coordinates already.
Rect placementToScreen(const Rect& normal, const Rect& workArea, const Rect& monitor, bool toolWindow);

// CSS pixels to physical pixels at the current scale, truncated.
int toPhysical(double css);

// v truncated toward zero, held to the int range (NaN gives 0): a scale read
// from a damaged file must not make a conversion overflow.
int truncInt(double v);

}  // namespace geom
