#include "forms/geometry.h"

namespace geom {

// No portable source of a trustworthy system DPI here: the page's own
// devicePixelRatio handles its side, and the host keeps the 96-dpi sizes.
int systemDpi() { return 96; }

}  // namespace geom

namespace geom {
// No native screen is driven here; the fallback size stands.
WH screenWH() { return {1920, 1080}; }
Rect workArea() { return {0, 0, 1920, 1080}; }
}  // namespace geom
