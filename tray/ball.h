#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The floating ball: a small round top-most window of our own that stands in
// for the parked browser window while the form is "ball". It lives on a
// pinned thread of its own with its own message loop and is never destroyed,
// only shown and hidden. A build without native windows (POSIX) starts
// nothing and every call does nothing.
namespace tray {

// What the ball needs from the layers above; app/ hands it in at start.
struct BallLink {
  // Runs on a task of its own: the ball thread never waits on a form change.
  std::function<void(const std::string& form)> applyMode;
  std::function<std::string()> form;  // the current form
  std::function<double()> scale;      // the DPI scale
  std::function<std::array<int, 2>()> screen;  // primary screen width, height
  // The page's surface colour; none when it reported no usable colour.
  std::function<std::optional<std::array<uint8_t, 3>>()> surface;
};

// Starts the ball thread and returns once its window exists (or failed).
void startBall(BallLink link);
// Asks the ball thread to draw and show the ball; it shows only while the
// form is "ball" when the message is handled. Callable from any thread.
void showBall();
// Hides the ball at once, from the calling thread.
void hideBallNow();
std::uintptr_t ballWindow();

// The system's double-click time in ms (the page waits as long before it
// takes a click on its own ball as a single click).
int doubleClickMs();

}  // namespace tray
