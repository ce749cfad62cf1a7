#pragma once
#include <windows.h>

#include <cstdint>

// The small window operations every form uses on the browser's window (another
// process's) and on our own containers.
namespace browserwin {

HWND browserHWND();
HWND renderChild(HWND w);
HWND d3dChild(HWND w);

// False when the window's thread did not answer (hung, or too slow to count on).
bool answers(HWND w);

// The browser window's own style, read once at the first form change that
// finds a window; every style we give it derives from it.
void takeBaseStyle(HWND w);
LONG_PTR popupStyle();  // no caption or sizing border: the bare bar, a parked window
LONG_PTR childStyle();  // inside one of our boxes
LONG_PTR fullStyle();   // the browser's own

// Writes the style and lets the frame follow (asynchronously: never waits on the browser).
void setStyle(HWND w, LONG_PTR style);
void dwmInt(HWND w, DWORD attr, DWORD v);
inline constexpr DWORD kDwmCorner = 33, kDwmBorder = 34;
inline constexpr DWORD kCornerDefault = 0, kCornerSquare = 1, kCornerRound = 2;
inline constexpr DWORD kBorderNone = 0xFFFFFFFE, kBorderDefault = 0xFFFFFFFF;

void setBrowserToolWindow(HWND w, bool on);
// Shows and brings forward w, with the Alt tap that lets a background process do so.
void foreground(HWND w);
// Keyboard focus to the page: the render child, through attached input.
void focusWeb(HWND w);
// The same for a render child already found.
void focusChild(HWND render);
// Ctrl+R into the page (the render child, or the window when it has none).
void reloadWeb(HWND w);

int64_t nowNanos();

}  // namespace browserwin
