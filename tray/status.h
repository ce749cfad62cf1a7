#pragma once
#include <functional>
#include <string>

// What the tray tells the rest of the host: whether its icon and hotkey exist,
// and the two actions other parts may ask of it. The tray thread fills these
// in when it runs; a build without a tray (POSIX) honestly reports none.
namespace tray {

bool iconAdded();
bool hotkeyRegistered();
// "Alt+Space" until a registration settles on another combination.
std::string hotkeyLabel();
bool windowExists();

void setIconAdded(bool on);
void setHotkey(bool registered, const std::string& label);

struct Hooks {
  std::function<void(bool on)> setHotkey;  // register or unregister at once
  std::function<bool()> postMenu;          // open the tray menu; false without a window
};
Hooks& hooks();

// Both do nothing while the tray window does not exist.
void applyHotkeySetting(bool on);
bool openMenu();

}  // namespace tray
