#include "forms/placement.h"

#include "forms/colors.h"

namespace placement {

LaunchRect startupLaunchRect(mode::Form form, const config::Settings& s, const geom::Sizes& z, geom::WH screen) {
  return startupLaunchRect(form, s, z, screen, {0, 0, screen.w, screen.h});
}

LaunchRect startupLaunchRect(mode::Form form, const config::Settings& s, const geom::Sizes& z, geom::WH screen,
                             const geom::Rect& work) {
  if (form == mode::Form::Bar) {
    int w = z.barW, h = z.barH + z.captionStrip;
    geom::XY p = geom::clampXY((screen.w - z.barW) / 2, screen.h * 20 / 100 - z.captionStrip, w, h, screen);
    return {p.x, p.y, w, h};
  }
  if (form == mode::Form::Ball || form == mode::Form::Hidden) return {-32000, -32000, 1320, 880};
  // Physical pixels, not scaled: the settings loader normally leaves a usable
  // rectangle, so these fallbacks rarely apply.
  int w = s.fullW, h = s.fullH;
  if (w < 480 || h < 320) w = 1320, h = 880;
  int x = s.fullX, y = s.fullY;
  if (x == 0 && y == 0) x = 60, y = 40;
  geom::Rect r = geom::fitRect(x, y, w, h, work);
  return {r.left, r.top, r.width(), r.height()};
}

void normalize(config::Settings& s, double scale, int screenW, int screenH) {
  normalize(s, scale, {screenW, screenH}, {0, 0, screenW, screenH});
}

void normalize(config::Settings& s, double scale, geom::WH screen, const geom::Rect& work) {
  if (s.startupMode.empty()) s.startupMode = "ball";
  double factor = scale / (s.dpiScale <= 0 ? 1.0 : s.dpiScale);
  if (factor != 1.0) {
    for (int* v : {&s.fullX, &s.fullY, &s.fullW, &s.fullH, &s.ballX, &s.ballY}) *v = geom::truncInt(*v * factor + 0.5);
  }
  s.dpiScale = scale;
  if (s.fullW < 480 || s.fullH < 320 || s.fullW > 2 * screen.w || s.fullH > 2 * screen.h) {
    s.fullW = geom::scaled(1320, scale);
    s.fullH = geom::scaled(880, scale);
  }
  if (s.fullX < -4000 || s.fullY < -4000 || s.fullX > screen.w - 100 || s.fullY > screen.h - 100) {
    s.fullX = geom::scaled(60, scale);
    s.fullY = geom::scaled(40, scale);
  }
  // Larger than the work area (the default size at 150 % on 1920×1080, say)
  // it would open with its caption buttons off the screen.
  geom::Rect full = geom::fitRect(s.fullX, s.fullY, s.fullW, s.fullH, work);
  s.fullX = full.left, s.fullY = full.top, s.fullW = full.width(), s.fullH = full.height();
  int ball = geom::scaled(56, scale);
  geom::XY b = geom::clampXY(s.ballX, s.ballY, ball, ball, screen);
  s.ballX = b.x;
  s.ballY = b.y;
}


void adoptLoaded(config::Settings& s) {
  normalize(s, geom::sizes().scale, geom::screenWH(), geom::workArea());
  colors::setFrameColors(s.frameTop, s.frameEdge, s.frameSide, s.frameSur);
}

LaunchRect startupLaunchRect(mode::Form form) {
  geom::Sizes z = geom::sizes();
  z.captionStrip = geom::captionStrip();
  return startupLaunchRect(form, config::snapshot(), z, geom::screenWH(), geom::workArea());
}

mode::Form startupForm() {
  std::string m = config::startupMode();
  return m.empty() ? mode::Form::Ball : mode::formOrFull(m);
}

}  // namespace placement
