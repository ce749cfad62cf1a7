#include "tray/status.h"

// The tray thread is not built yet: until it is, there is no tray window.
namespace tray {

bool windowExists() { return false; }
void applyHotkeySetting(bool) {}
bool openMenu() { return false; }

}  // namespace tray
