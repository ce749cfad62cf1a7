#pragma once
#include <string>

#include "forms/geometry.h"
#include "host/config.h"

// Where the browser window comes up at start-up.
namespace placement {

struct LaunchRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const LaunchRect&) const = default;
};

// The rectangle the browser is launched with for form `mode`, in physical
// pixels: "bar" centred near the top, "ball"/"hidden" parked off screen,
// anything else the remembered full rectangle.
LaunchRect startupLaunchRect(const std::string& mode);
LaunchRect startupLaunchRect(const std::string& mode, const config::Settings& s, const geom::Sizes& z, geom::WH screen);

}  // namespace placement
