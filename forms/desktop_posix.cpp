#include "forms/effects.h"

namespace effects {

Hooks& hooks() {
  static Hooks h;
  return h;
}

void syncShape() {
  if (hooks().syncShape) hooks().syncShape();
}
void showBall() {
  if (hooks().showBall) hooks().showBall();
}
void setBorderColor(uint32_t bgr) {
  if (hooks().setBorderColor) hooks().setBorderColor(bgr);
}
void moveBar(int dx, int dy) {
  if (hooks().moveBar) hooks().moveBar(dx, dy);
}
void moveBall(int dx, int dy) {
  if (hooks().moveBall) hooks().moveBall(dx, dy);
}

void foregroundFull() {
  if (hooks().foregroundFull) hooks().foregroundFull();
}

}  // namespace effects
