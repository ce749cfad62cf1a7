#pragma once
#include <cstdint>
#include <functional>

// Window effects that the page's reports and drags cause. Each is set by the
// part of the host that owns that window when the window exists; until then a
// call does nothing, so the routes behave the same with or without windows.
namespace effects {

struct Hooks {
  std::function<void()> syncShape;                   // quick bar shape after a viewport change
  std::function<void()> showBall;                    // ball repaint in new colours
  std::function<void(uint32_t bgr)> setBorderColor;  // DWM border of the bar window(s)
  std::function<void(int dx, int dy)> moveBar;       // physical pixels
  std::function<void(int dx, int dy)> moveBall;      // CSS pixels, as the page sent them
  std::function<void()> foregroundFull;              // bring the full window (or its box) forward
};

// Set once at start-up, before serving.
Hooks& hooks();

void syncShape();
void showBall();
void setBorderColor(uint32_t bgr);
void moveBar(int dx, int dy);
void moveBall(int dx, int dy);
void foregroundFull();

}  // namespace effects
