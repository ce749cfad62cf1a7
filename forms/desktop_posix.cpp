#include "forms/desktop.h"

// No native windows on this system: the page alone shows the forms.
namespace desktop {

void createWindows() {}
void syncShape() {}
void showBall() {}
void setBorderColor(uint32_t) {}
void moveBar(int, int) {}
void moveBall(int, int) {}
void foregroundFull() {}
bool changeForm(mode::Form, mode::Form) { return false; }

}  // namespace desktop
