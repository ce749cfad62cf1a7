#pragma once
#include <windows.h>

#include "forms/framepaint.h"
#include "forms/geometry.h"

// The quick bar's frame: a layered top-most window over the bar's rectangle
// that draws the rim in the page's colours, with a hole where the page shows.
// Its procedure runs on the tray thread; the form change reaches it by posts,
// except commitFrame, hideFrameNow and ensureFrameOwner, which act at once.
namespace barframe {

inline constexpr UINT kMsgSync = 0x8005;  // wParam: the window to frame
inline constexpr UINT kMsgHide = 0x8006;

void createBarFrame();  // on the tray thread
HWND frameWindow();

void wantFrame();
void hideFrame();
void hideFrameNow();
void syncFrame(HWND target);
void ensureFrameOwner(HWND w);
// Sets the rectangle the bar occupies (also what click-outside tests against).
void setTarget(const geom::Rect& r);

// The frame as drawn for target rectangle r now (colours, scale, top band).
framepaint::FrameKey keyFor(const geom::Rect& r);
// Shows an already rendered frame at once; false when the frame is not
// wanted (or missing), in which case it is hidden.
bool commitFrame(HWND target, const geom::Rect& r, const framepaint::FrameKey& key, const framepaint::Pixels& px);

}  // namespace barframe
