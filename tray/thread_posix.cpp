#include "tray/thread.h"

// No tray on this system.
namespace tray {

void startTray(Actions) {}
void stopTray() {}
bool postTray(unsigned, uintptr_t) { return false; }
void sendHotkeySetting(bool) {}
std::uintptr_t trayWindow() { return 0; }
void promoteTrayIcon() {}
void setWinIcon(std::uintptr_t) {}
void ensureWinIcon(std::uintptr_t) {}

}  // namespace tray
