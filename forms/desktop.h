#pragma once
#include <cstdint>
#include <string>

#include "forms/mode.h"

// What the form routes and the form change ask of the native windows. Each
// platform's file implements it, chosen at link time. Where no window forms
// exist (the POSIX build has none) every call does nothing and changeForm
// answers false, so the routes behave the same with or without windows.
namespace desktop {

// On the tray thread at its start: the bar box, the bar frame and the cover.
void createWindows();
void syncShape();                    // quick bar shape after a viewport change
void showBall();                     // ball repaint in new colours
void setBorderColor(uint32_t bgr);   // DWM border of the bar window(s)
void moveBar(int dx, int dy);        // physical pixels
void moveBall(int dx, int dy);       // CSS pixels, as the page sent them
void foregroundFull();               // bring the full window (or its box) forward

// Does the change from form `cur` to `m`, recording the form itself; false
// when there are no window forms to change (the caller records it then).
bool changeForm(mode::Form m, mode::Form cur);

}  // namespace desktop
