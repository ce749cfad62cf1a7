/*
 * Works out where the browser window starts and repairs stored rectangles for the present screen.
 * The longer startupLaunchRect and normalize work only on the values passed in, while the short
 * overload and adoptLoaded feed them the live screen, sizes and settings. normalize is meant to
 * run on a record before its rectangles are used for a launch.
 */
#include "forms/placement.h"

#include "forms/colors.h"

namespace placement {

LaunchRect startupLaunchRect(const std::string& mode, const config::Settings& s, const geom::Sizes& z,
                             geom::WH screen) {
  if (mode == "bar") {
    int w = z.barW, h = z.barH + z.captionStrip;
    // The window is taller than the bar by the caption strip and moved up by the same amount. On a
    // screen 1080 high with a strip of 30, y is 216 - 30 = 186, so the part below the strip starts
    // at 216.
    geom::XY p = geom::clampXY((screen.w - z.barW) / 2, screen.h * 20 / 100 - z.captionStrip, w, h, screen);
    return {p.x, p.y, w, h};
  }
  // Returned without clampXY, which would pull the window back onto the screen.
  if (mode == "ball" || mode == "hidden") return {-32000, -32000, 1320, 880};
  // Physical pixels, not scaled: the settings loader normally leaves a usable
  // rectangle, so these fallbacks rarely apply.
  int w = s.fullW, h = s.fullH;
  if (w < 480 || h < 320) w = 1320, h = 880;
  int x = s.fullX, y = s.fullY;
  // Only the exact pair 0,0 counts as unset; 0,500 is kept.
  if (x == 0 && y == 0) x = 60, y = 40;
  geom::XY p = geom::clampXY(x, y, w, h, screen);
  return {p.x, p.y, w, h};
}

// The order matters: rescaling comes first, because the limits below are compared with this
// screen's pixels, and clamping comes last, because it needs the final size.
void normalize(config::Settings& s, double scale, int screenW, int screenH) {
  geom::WH screen{screenW, screenH};
  if (s.startupMode.empty()) s.startupMode = "ball";
  // A stored scale of 1.25 and a present one of 1.5 give a factor of 1.2, so a width of 1000
  // becomes 1200. A stored scale of zero or less counts as 1.0.
  double factor = scale / (s.dpiScale <= 0 ? 1.0 : s.dpiScale);
  if (factor != 1.0) {
    for (int* v : {&s.fullX, &s.fullY, &s.fullW, &s.fullH, &s.ballX, &s.ballY}) *v = geom::truncInt(*v * factor + 0.5);
  }
  // Storing the new scale makes the next run at the same scale use factor 1.0, so the rectangles
  // are not scaled twice.
  s.dpiScale = scale;
  if (s.fullW < 480 || s.fullH < 320 || s.fullW > 2 * screen.w || s.fullH > 2 * screen.h) {
    s.fullW = geom::scaled(1320, scale);
    s.fullH = geom::scaled(880, scale);
  }
  // A corner that leaves less than 100 pixels before the right or bottom edge is replaced as a
  // pair.
  if (s.fullX < -4000 || s.fullY < -4000 || s.fullX > screen.w - 100 || s.fullY > screen.h - 100) {
    s.fullX = geom::scaled(60, scale);
    s.fullY = geom::scaled(40, scale);
  }
  geom::XY full = geom::clampXY(s.fullX, s.fullY, s.fullW, s.fullH, screen);
  s.fullX = full.x;
  s.fullY = full.y;
  int ball = geom::scaled(56, scale);
  geom::XY b = geom::clampXY(s.ballX, s.ballY, ball, ball, screen);
  s.ballX = b.x;
  s.ballY = b.y;
}


// config::loadConfig calls this with its record lock held, so it works on the record it is given;
// config::snapshot would try to take that lock again.
void adoptLoaded(config::Settings& s) {
  geom::WH screen = geom::screenWH();
  normalize(s, geom::sizes().scale, screen.w, screen.h);
  colors::setFrameColors(s.frameTop, s.frameEdge, s.frameSide, s.frameSur);
}

LaunchRect startupLaunchRect(const std::string& mode) {
  geom::Sizes z = geom::sizes();
  z.captionStrip = geom::captionStrip();
  return startupLaunchRect(mode, config::snapshot(), z, geom::screenWH());
}

std::string startupForm() {
  std::string m = config::startupMode();
  return m.empty() ? "ball" : m;
}

}  // namespace placement
