#pragma once
#include <windows.h>

#include <cstdint>

// The full window's box: a native top-level window ("DeskloomFullBox") with a
// caption we draw, the browser window a child below it, and the edge window
// ("DeskloomFullEdge") whose strips over the content's border resize the box.
// Keepers put the browser window back when it drifts, restyles or leaves.
namespace fullwin {

void createFullBox();  // on the tray thread; makes the edge too
HWND boxWindow();
HWND edgeWindow();
bool active();  // the browser window is held in the box
bool isFullBox(HWND w);

// Puts the browser window into the box, shown at the outer rectangle given.
void applyFullBox(HWND w, int x, int y, int width, int height);
// Lets go of the browser window: parked top-level (restore), or left for the
// bar box to take.
void detachFullBox(HWND w, bool restore);

void syncFullChild(HWND w);
bool fullChildSettled(HWND w);
void alignD3D(HWND w);
void positionFullEdge();
void reassertFullBox();

// The box forward while it holds the browser window, else the browser window.
void foregroundFull();
// The one-pixel repaint nudge for a browser window held in the box; false
// when the box does not hold `w`.
bool reviveInBox(HWND w);

// Posted to the box: reload the page in the browser window (wParam) if the
// box is still in front when it arrives.
inline constexpr UINT kMsgReload = 0x800C;

}  // namespace fullwin
