#include "forms/desktop.h"

// The window forms are not built yet: until they are, the browser window
// keeps its shape and the form is only recorded.
namespace desktop {

void syncShape() {}
void showBall() {}
void setBorderColor(uint32_t) {}
void moveBar(int, int) {}
void moveBall(int, int) {}
void foregroundFull() {}
bool changeForm(const std::string&, const std::string&) { return false; }

}  // namespace desktop
