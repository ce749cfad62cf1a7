#pragma once
#include <windows.h>

#include "forms/geometry.h"

// The cover window: an opaque layered sheet in the surface colour over a
// form change's target rectangle, held and faded by the cover's state
// machine on the tray thread. Callable from any task; no form of its own.
namespace coverwin {

inline constexpr UINT kMsgFade = 0x8007;
inline constexpr UINT kMsgHold = 0x8008;
inline constexpr UINT kMsgClear = 0x8009;

void createCoverWnd();  // on the tray thread
HWND coverWindow();

// Held opaque (one row short of r, so the fade that follows draws anew)
// until a fade is asked for or 5.5 s pass. Nothing for a rectangle that is
// off screen or tiny.
void startCoverHold(const geom::Rect& r);
void startCoverFade(const geom::Rect& r);
// Puts the cover above whatever was just raised.
void raiseCover();
// Hidden at once and its timers stopped; waits for the tray thread to do it.
void clearCoverNow();

}  // namespace coverwin
