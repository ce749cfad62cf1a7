#pragma once
#include <string>

#include "forms/geometry.h"
#include "forms/mode.h"
#include "host/config.h"

// Where the browser window comes up at start-up, and the stored rectangles
// made fit for this screen.
namespace placement {

struct LaunchRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const LaunchRect&) const = default;
};

// The rectangle the browser is launched with for form `mode`, in physical
// pixels: "bar" centred near the top, "ball"/"hidden" parked off screen,
// anything else the remembered full rectangle.
LaunchRect startupLaunchRect(mode::Form form);
// The full rectangle is fitted into `work`, the primary monitor's work area
// (the whole screen when not given).
LaunchRect startupLaunchRect(mode::Form form, const config::Settings& s, const geom::Sizes& z, geom::WH screen);
LaunchRect startupLaunchRect(mode::Form form, const config::Settings& s, const geom::Sizes& z, geom::WH screen,
                             const geom::Rect& work);

// Load-time repair at DPI scale `scale` on a screen of w×h: rescale from the
// stored scale, replace an unusable full rectangle, fit it into the work area
// (the whole screen when not given), clamp the ball onto the screen.
void normalize(config::Settings& s, double scale, int screenW, int screenH);
void normalize(config::Settings& s, double scale, geom::WH screen, const geom::Rect& work);
// What the forms take from a settings record just read: the repair above for
// this screen and scale, and the frame colours. Handed to config::loadConfig.
void adoptLoaded(config::Settings& s);

// Start-up, each on a task of its own right after the first launch: move the
// browser window into the launch rectangle the moment it exists, then apply
// the start-up form once the page had time to load, and once more when the
// browser overrode the placement. Platform part (no window forms: nothing).
void prePlaceStartup();
void waitStartupMode();
// The configured start-up form: "ball" when empty, "full" when no form.
mode::Form startupForm();

}  // namespace placement
