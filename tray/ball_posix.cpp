#include "tray/ball.h"

// No native ball on this system: the page's own ball stands in.
namespace tray {

void startBall(BallLink) {}
void showBall() {}
void hideBallNow() {}
std::uintptr_t ballWindow() { return 0; }
// No desktop setting to read here: the common default of that setting.
int doubleClickMs() { return 500; }

}  // namespace tray
