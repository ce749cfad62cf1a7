#pragma once
#include <string>

// What the tray tells the rest of the host: whether its icon and hotkey exist,
// and the two actions other parts may ask of it. The tray thread fills these
// in when it runs; a build without a tray (POSIX) honestly reports none.
namespace tray {

bool iconAdded();
bool hotkeyRegistered();
// "Alt+Space" until a registration settles on another combination.
std::string hotkeyLabel();
void setIconAdded(bool on);
void setHotkey(bool registered, const std::string& label);

// Platform part (status_win.cpp, status_posix.cpp): the tray window's work.
// All three answer "nothing" while the tray window does not exist.
bool windowExists();
// Registers or unregisters the hotkey at once.
void applyHotkeySetting(bool on);
// Opens the tray menu; false without a tray window.
bool openMenu();

}  // namespace tray
