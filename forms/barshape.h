#pragma once
#include <optional>

#include "forms/geometry.h"

// The quick bar's shape decisions, apart from the windows they act on: where
// the box and the browser window inside it go, when the browser window has
// strayed, how tall the browser's own caption band is, and what a shape sync
// does in each state.
namespace barshape {

// The box: centred, its top at 20 % of the screen height, kept on screen.
geom::Rect boxRect(geom::WH screen, int barW, int barH);
// The browser window inside the box: shifted up by the caption strip, so the
// browser's own band lies above the box and is never seen.
geom::Rect childRect(int strip, int barW, int barH);

// More than 3 pixels off its place inside the box, on any side or size.
bool childStrayed(const geom::Rect& child, const geom::Rect& box, int strip, int barW, int barH);

// Where the browser's D3D child belongs (screen rectangle): over the render
// child's columns and the browser window's whole height, its band cut off by
// a region. Nothing when it is within 3 pixels of that already, or when the
// render child's insets (negative or over 200) or a size under 40 leave
// nothing sensible to align to.
std::optional<geom::Rect> d3dTarget(const geom::Rect& browser, const geom::Rect& render, const geom::Rect& d3d);

// The caption band measured from the browser window's height and the page's
// viewport height (physical pixels): the new strip, or nothing when it did not
// change or the measure cannot be one (no viewport, a viewport not smaller
// than the window, a band of 200 pixels or more).
std::optional<int> measureStrip(int windowH, int viewportH, int strip);

struct ShapeState {
  bool bar = false;        // the current form is "bar"
  bool window = false;     // a browser window exists
  bool boxExists = false;  // the bar box was created
  bool boxActive = false;  // the browser window is in the box
  bool settling = false;   // a boxed entry is bringing the bar in
  bool captionBits = false;
  int windowH = 0, viewportH = 0, strip = 0;
  bool regionDirty = false;
};

enum class Target { None, Box, Bare };

struct ShapeSteps {
  Target target = Target::None;
  bool stripFrame = false;     // bare: the browser put its caption back
  std::optional<int> strip;    // a newly measured caption strip
  bool rebuildRegion = false;  // and clear the dirty flag
  bool syncFrame = false;
  bool operator==(const ShapeSteps&) const = default;
};

// With a bar box the bare path is never taken: while the box exists but does
// not hold the browser window yet (the page being woken for a boxed entry),
// the window on screen is still the old form's and is left alone.
ShapeSteps plan(const ShapeState& s);

}  // namespace barshape
