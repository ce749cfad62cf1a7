/*
 * Passes window checks, hotkey changes and menu requests to the tray thread.
 */
#include "tray/status.h"
#include "tray/thread.h"

namespace tray {

bool windowExists() { return trayWindow() != 0; }
void applyHotkeySetting(bool on) { sendHotkeySetting(on); }
bool openMenu() { return postTray(kMsgMenu); }

}  // namespace tray
