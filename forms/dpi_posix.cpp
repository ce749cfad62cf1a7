#include "forms/geometry.h"

namespace geom {

// No portable source of a trustworthy system DPI here: the page's own
// devicePixelRatio handles its side, and the host keeps the 96-dpi sizes.
int systemDpi() { return 96; }

}  // namespace geom
