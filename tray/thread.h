#pragma once
#include <cstdint>
#include <functional>
#include <string>

// The tray thread: one pinned thread with a hidden window that owns the
// notification-area icon, the menu, the global hotkey and (for the window
// forms) the click-outside mouse hook. Other parts reach it by posting the
// private messages below. A build without a tray (POSIX) starts nothing.
namespace tray {

inline constexpr unsigned kMsgNotify = 0x8001;    // the icon's callback
inline constexpr unsigned kMsgMenu = 0x8002;      // show the menu
inline constexpr unsigned kMsgReAdd = 0x8007;     // remove and add the icon again
inline constexpr unsigned kMsgClickOut = 0x8009;  // a click landed outside the quick bar (wParam: y<<16 | x)
inline constexpr unsigned kMsgHookOn = 0x800A;    // install the click-outside hook
inline constexpr unsigned kMsgHookOff = 0x800B;   // remove it
inline constexpr unsigned kMsgHotkey = 0x800D;    // wParam 1/0: register / unregister the hotkey
inline constexpr unsigned kMsgStop = 0x800E;      // at shutdown: the icon and the hotkey go

// What the tray's clicks, keys and menu ask of the layers above; app/ hands
// them in before the thread starts. Each runs on a task of its own unless
// said otherwise.
struct Actions {
  std::function<void()> toggleBar;
  std::function<void(const std::string& form)> applyMode;
  std::function<void()> openFull;        // a double click on the icon
  std::function<void()> clickedOutside;  // the hook saw a click outside the bar
  std::function<void()> installHook;     // on the tray thread
  std::function<void()> removeHook;      // on the tray thread
  // The other native windows the tray thread owns, made once its window exists.
  std::function<void()> createWindows;   // on the tray thread
};

// Starts the thread and returns once its window exists (or failed).
void startTray(Actions a);
// At shutdown: the icon and the hotkey go.
void stopTray();
// Posts one of the messages above; false without a tray window.
bool postTray(unsigned msg, uintptr_t wParam = 0);
// Sends kMsgHotkey and waits (up to 2 s) for the tray thread to carry it out.
void sendHotkeySetting(bool on);
std::uintptr_t trayWindow();

// Asks the shell to show our icon in the taskbar rather than the overflow.
void promoteTrayIcon();
// The mark's icons on a window (the browser's, the installer's).
void setWinIcon(std::uintptr_t window);
void ensureWinIcon(std::uintptr_t window);

}  // namespace tray
