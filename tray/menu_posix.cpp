#include "tray/menu.h"

namespace tray {

// No tray menu in the POSIX build.
void fillMenu(void*, const std::vector<MenuItem>&) {}

}  // namespace tray
