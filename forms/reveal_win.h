#pragma once
#include <windows.h>

#include <cstdint>

#include "forms/geometry.h"

// The full window's reveal on the real windows: the gate on the page's
// metrics reports, and the reload of a page that stays silent afterwards.
namespace revealwin {

// Blocks until the page reported a fresh full-form paint after `since` (Unix
// nanoseconds) or 5 s passed; logs the outcome.
void waitFullReveal(HWND w, int64_t since, uint64_t p0);
// A task of its own after a reveal: reloads a silent page in front, twice at most.
void revealRecover(HWND w, int64_t since);
// The gate, the cover's fade over `r` and the recovery task: what follows a
// change that put the browser window into the full box under a held cover.
void finishReveal(HWND w, const geom::Rect& r, int64_t since, uint64_t p0);

}  // namespace revealwin
