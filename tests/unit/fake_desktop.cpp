/*
 * Backs the window and tray calls with one function-local static Desktop, so assigning a fresh
 * value through desktop() clears the record for every stub at once.
 */
#include "tests/unit/fake_desktop.h"

#include "forms/desktop.h"
#include "tray/status.h"

namespace fake {
Desktop& desktop() {
  static Desktop d;
  return d;
}
}  // namespace fake

namespace desktop {
void createWindows() {}
void syncShape() { ++fake::desktop().syncs; }
void showBall() { ++fake::desktop().balls; }
void setBorderColor(uint32_t bgr) { fake::desktop().borders.push_back(bgr); }
void moveBar(int dx, int dy) { fake::desktop().bar.push_back({dx, dy}); }
void moveBall(int dx, int dy) { fake::desktop().ball.push_back({dx, dy}); }
void foregroundFull() { ++fake::desktop().foregrounds; }
bool changeForm(mode::Form m, mode::Form cur) {
  // Invoking an empty std::function would throw, so without a handler the change is answered as
  // not made.
  if (!fake::desktop().changeForm) return false;
  fake::desktop().changeForm(mode::formName(m), mode::formName(cur));
  return true;
}
}  // namespace desktop

namespace tray {
bool windowExists() { return fake::desktop().trayWindow; }
void applyHotkeySetting(bool on) {
  if (fake::desktop().trayWindow) fake::desktop().hotkeyCalls.push_back(on);
}
bool openMenu() {
  if (!fake::desktop().trayWindow) return false;
  ++fake::desktop().menus;
  return true;
}
}  // namespace tray
