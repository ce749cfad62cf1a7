#pragma once
#include <windows.h>

#include "forms/geometry.h"

namespace geom {

// The restored (not maximised) rectangle of w, from its placement; its
// current rectangle when the placement cannot be read.
Rect normalRect(HWND w);

}  // namespace geom
