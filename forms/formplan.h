#pragma once
#include "forms/mode.h"

// What a form change does, decided from the form asked for, the form being
// left and which of the host's own windows exist; the platform part carries
// it out on the windows.
namespace formplan {

struct Windows {
  bool barBox = false, barBoxActive = false;
  bool fullBox = false, fullBoxActive = false;
};

enum class Path {
  Box,        // the bar box takes the browser window
  Park,       // "ball": parked off screen, the ball stands in
  Hide,       // "hidden"
  FullBox,    // the full box takes the browser window
  Bare,       // the bare browser window is shaped ("bar" or "full")
};

struct Plan {
  mode::Form form = mode::Form::Full;  // the form recorded
  bool hookOn = false;        // install the click-outside hook, else remove it
  bool hideBall = false;      // the ball goes at once
  bool rememberFull = false;  // leaving "full": keep its rectangle
  bool detachBox = false, detachBoxPark = false;
  bool detachFull = false, detachFullPark = false;
  Path path = Path::Bare;
  bool tween = false;   // bare path: animate from a sane current rectangle
  bool reveal = false;  // "full" from a form that showed no full window: cover, wait for paint
  bool operator==(const Plan&) const = default;
};

Plan plan(mode::Form asked, mode::Form cur, const Windows& have);

}  // namespace formplan
