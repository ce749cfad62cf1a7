#pragma once
#include <windows.h>

#include <string>

#include "forms/mode.h"

// The quick bar's box: a small native container ("DeskloomBarBox") the
// browser window becomes a child of in form "bar", shifted up by its caption
// strip so the browser's own band is never seen. Keepers put the browser
// window back when it restyles, moves or re-parents itself.
namespace barbox {

void createBarBox();  // on the tray thread
HWND boxWindow();
bool boxActive();  // the browser window is in the box
bool settling();   // a boxed entry from another form is bringing the bar in

// Before the bar is shown: give the page time to lay itself out as the bar.
void preWakeBar(HWND w, mode::Form cur);
void applyBarBox(HWND w, mode::Form cur);
// Takes the browser window out: parked top-level (park) or left to the full box.
void detachBox(HWND w, bool park);
void attachOwned(HWND w, HWND container);
void reassertBox();

// Shape of the bar, boxed or bare.
void stripFrame(HWND w);
void buildBarRegion(HWND w);  // the box, or the bare browser window in form "bar"
void markRegionDirty();
void syncShape();
// A one-pixel nudge that makes the browser repaint after a form change (a task of its own).
void revive(HWND w, mode::Form form);

}  // namespace barbox
