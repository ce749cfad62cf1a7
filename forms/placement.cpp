#include "forms/placement.h"

namespace placement {

LaunchRect startupLaunchRect(const std::string& mode, const config::Settings& s, const geom::Sizes& z,
                             geom::WH screen) {
  if (mode == "bar") {
    int w = z.barW, h = z.barH + z.captionStrip;
    geom::XY p = geom::clampXY((screen.w - z.barW) / 2, screen.h * 20 / 100 - z.captionStrip, w, h, screen);
    return {p.x, p.y, w, h};
  }
  if (mode == "ball" || mode == "hidden") return {-32000, -32000, 1320, 880};
  // Physical pixels, not scaled: the settings loader normally leaves a usable
  // rectangle, so these fallbacks rarely apply.
  int w = s.fullW, h = s.fullH;
  if (w < 480 || h < 320) w = 1320, h = 880;
  int x = s.fullX, y = s.fullY;
  if (x == 0 && y == 0) x = 60, y = 40;
  geom::XY p = geom::clampXY(x, y, w, h, screen);
  return {p.x, p.y, w, h};
}

LaunchRect startupLaunchRect(const std::string& mode) {
  return startupLaunchRect(mode, config::snapshot(), geom::sizes(), geom::screenWH());
}

}  // namespace placement
