#include "tray/status.h"

// No tray on this system: no window, no hotkey, no menu.
namespace tray {

bool windowExists() { return false; }
void applyHotkeySetting(bool) {}
bool openMenu() { return false; }

}  // namespace tray
