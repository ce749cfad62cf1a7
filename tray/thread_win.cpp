#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>

#include "host/appinfo.h"
#include "host/config.h"
#include "host/guard.h"
#include "host/log.h"
#include "host/process.h"
#include "host/process_win.h"
#include "host/pump.h"
#include "host/stop.h"
#include "host/win/scoped.h"
#include "host/win/wstr.h"
#include "tray/clipboard.h"
#include "tray/icons.h"
#include "tray/menu.h"
#include "tray/status.h"
#include "tray/thread.h"

namespace tray {

namespace {

constexpr int kHotkeyId = 2817;
constexpr UINT_PTR kClickTimer = 1, kKeyTimer = 2, kAddTimer = 3, kMenuTimer = 4;
int gAddRetries = 0;

Actions gAct;
std::atomic<HWND> gWnd{nullptr};
HICON gAppIcon = nullptr;  // lives as long as the process
UINT gTaskbarCreated = 0;
bool gTrayDouble = false;
bool gClickPending = false;
HotkeyGate gHotkey;
HWND gMenuForeground = nullptr;  // the foreground while our menu is open

int64_t monoMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One of the actions on a task of its own; nothing when app/ gave none.
void task(const char* name, const std::function<void()>& f) {
  if (f) guard::go(name, f);
}

// The window and uID together name the icon to the shell, which is why deleteIcon fills in the
// same pair. The tip carries the hotkey label of the moment, so a label change needs refreshTip.
NOTIFYICONDATAW iconRecord(HWND w) {
  NOTIFYICONDATAW n{};
  n.cbSize = 976;
  n.hWnd = w;
  n.uID = 1;
  n.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  n.uCallbackMessage = kMsgNotify;
  n.hIcon = gAppIcon;
  std::u16string tip = tipText(hotkeyLabel());
  std::memcpy(n.szTip, tip.data(), tip.size() * sizeof(char16_t));
  return n;
}

// Adds the icon; the reported flag follows each add's result, so an icon
// the shell lost (Explorer restarted) reads false until it is back.
// A shell that is not ready yet (at logon, or just restarted) refuses the
// add: it is tried again every 2 s, up to 15 times.
void addIcon(HWND w) {
  NOTIFYICONDATAW n = iconRecord(w);
  bool ok = Shell_NotifyIconW(NIM_ADD, &n) != FALSE;
  // Logged for the first failure only; the retries raise gAddRetries and stay quiet.
  if (!ok && gAddRetries == 0) logLine("tray: icon not added (%lu), trying again", GetLastError());
  setIconAdded(ok);
  if (ok) {
    KillTimer(w, kAddTimer);
    gAddRetries = 0;
  } else if (gAddRetries < 15) {
    SetTimer(w, kAddTimer, 2000, nullptr);
  }
}

void deleteIcon(HWND w) {
  NOTIFYICONDATAW n{};
  n.cbSize = 976;
  n.hWnd = w;
  n.uID = 1;
  Shell_NotifyIconW(NIM_DELETE, &n);
}

// Takes the first combination Windows grants; registerFirst gives its index in kCombos, negative
// when none was free. Must run on the tray thread, since WM_HOTKEY goes to the thread that
// registered. MOD_NOREPEAT keeps a held key from firing again.
bool registerHotkey(HWND w) {
  int i = registerFirst([w](unsigned mods) {
    return RegisterHotKey(w, kHotkeyId, mods | MOD_NOREPEAT, VK_SPACE) != FALSE;
  });
  if (i < 0) {
    logLine("hotkey: no combination could be registered");
    return false;
  }
  setHotkey(true, kCombos[i].label);
  logLine("hotkey: %s", kCombos[i].label);
  return true;
}

void refreshTip(HWND w) {
  // Nothing is lost without an icon: a later addIcon builds its record from the current label.
  if (!iconAdded()) return;
  NOTIFYICONDATAW n = iconRecord(w);
  Shell_NotifyIconW(NIM_MODIFY, &n);
}

void setHotkeyOn(HWND w, bool on) {
  // Acts only on a change of state, so asking twice for the same setting never registers the id
  // again.
  if (on && !hotkeyRegistered()) {
    registerHotkey(w);
  } else if (!on && hotkeyRegistered()) {
    UnregisterHotKey(w, kHotkeyId);
    setHotkey(false, "");
  }
  refreshTip(w);
}

void showMenu(HWND w) {
  win::Menu menu(CreatePopupMenu());
  if (!menu) return;
  fillMenu(menu.get(), menuItems(hotkeyLabel(), config::CloseAllowed(), menuForm()));
  POINT p{};
  GetCursorPos(&p);
  SetForegroundWindow(w);
  // The menu's capture takes the mouse only while its thread has the
  // foreground: a window that takes it meanwhile (a browser coming up) would
  // leave the menu deaf to clicks elsewhere, so it closes then.
  gMenuForeground = GetForegroundWindow();
  SetTimer(w, kMenuTimer, 100, nullptr);
  int id = static_cast<int>(
      TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, p.x, p.y, w, nullptr));
  KillTimer(w, kMenuTimer);
  gMenuForeground = nullptr;
  PostMessageW(w, WM_NULL, 0, 0);  // lets the menu close cleanly when the user clicks elsewhere
  menu.reset();
  auto apply = [](const char* form) {
    if (gAct.applyMode) guard::go("trayMenu", [form] { gAct.applyMode(form); });
  };
  switch (id) {
    case kMenuFull: apply("full"); break;
    case kMenuBar: apply("bar"); break;
    case kMenuBall: apply("ball"); break;
    case kMenuHide:
      if (config::CloseAllowed()) apply("hidden");
      break;
    case kMenuQuit:
      logLine("tray: quit chosen");
      stop::requestStop();
      break;
    default: break;
  }
}

void startToggle() {
  task("toggleBar", gAct.toggleBar);
}

LRESULT trayProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (gTaskbarCreated != 0 && msg == gTaskbarCreated) {
    logLine("tray: taskbar created, icon added again");
    addIcon(w);
    return 0;
  }
  switch (msg) {
    case kMsgNotify:
      switch (static_cast<UINT>(lp)) {
        case WM_LBUTTONUP:
          if (gTrayDouble) {
            gTrayDouble = false;
            return 0;
          }
          // Held for the double-click time, so a double click never toggles first.
          gClickPending = true;
          SetTimer(w, kClickTimer, GetDoubleClickTime(), nullptr);
          return 0;
        case WM_LBUTTONDBLCLK:
          KillTimer(w, kClickTimer);
          gClickPending = false;
          gTrayDouble = true;
          task("openFull", gAct.openFull);
          return 0;
        case WM_RBUTTONUP:
          PostMessageW(w, kMsgMenu, 0, 0);
          return 0;
        default: return 0;
      }
    case WM_TIMER:
      if (wp == kClickTimer) {
        KillTimer(w, kClickTimer);
        if (gClickPending) startToggle();
        gClickPending = false;
      } else if (wp == kKeyTimer) {
        // The global key state: the hotkey's keystrokes never reach a window.
        bool down = (GetAsyncKeyState(VK_SPACE) & 0x8000) != 0;
        if (!gHotkey.keyPolled(down, monoMs())) {
          KillTimer(w, kKeyTimer);
          logLine(down ? "hotkey: key still down after 5 s, taken as released" : "hotkey: key released");
        }
      } else if (wp == kMenuTimer) {
        HWND fg = GetForegroundWindow();
        wchar_t cls[64] = L"";
        if (fg) GetClassNameW(fg, cls, 64);
        if (fg != gMenuForeground && std::wcscmp(cls, L"#32768") != 0) {
          KillTimer(w, kMenuTimer);
          logLine("tray: menu closed, the foreground went to %s", fg ? win::utf8(cls).c_str() : "none");
          EndMenu();
        }
      } else if (wp == kAddTimer) {
        KillTimer(w, kAddTimer);
        int tries = ++gAddRetries + 1;
        addIcon(w);
        if (iconAdded()) logLine("tray: icon added on try %d", tries);
      }
      return 0;
    case WM_HOTKEY:
      if (!gHotkey.press(monoMs())) return 0;
      SetTimer(w, kKeyTimer, 30, nullptr);
      guard::go("toggleBar", [] {
        if (gAct.toggleBar) gAct.toggleBar();
        gHotkey.toggleDone();
      });
      return 0;
    case kMsgMenu: showMenu(w); return 0;
    case kMsgReAdd:
      deleteIcon(w);
      addIcon(w);
      return 0;
    case kMsgClickOut:
      // wParam: where, for the log (the hook itself never writes).
      logLine("clickout: press outside the bar at %d,%d", static_cast<int16_t>(wp & 0xFFFF),
              static_cast<int16_t>((wp >> 16) & 0xFFFF));
      task("clickOut", gAct.clickedOutside);
      return 0;
    case kMsgHookOn:
      if (gAct.installHook) gAct.installHook();
      return 0;
    case kMsgHookOff:
      if (gAct.removeHook) gAct.removeHook();
      return 0;
    case kMsgHotkey: setHotkeyOn(w, wp != 0); return 0;
    case kMsgStop:
      deleteIcon(w);
      setIconAdded(false);
      if (hotkeyRegistered()) UnregisterHotKey(w, kHotkeyId);
      return 0;
    case WM_CLIPBOARDUPDATE:
    case clip::kMsgClip: return clip::onMessage(reinterpret_cast<std::uintptr_t>(w), msg, wp, lp);
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(w, msg, wp, lp);
  }
}

HICON iconFrom(const std::vector<uint8_t>& img) {
  return CreateIconFromResourceEx(const_cast<PBYTE>(img.data()), static_cast<DWORD>(img.size()), TRUE, 0x00030000,
                                  0, 0, 0);
}

struct Ready {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

void trayThread(const std::shared_ptr<Ready>& ready) {
  auto signal = [&] {
    std::lock_guard<std::mutex> l(ready->m);
    ready->done = true;
    ready->cv.notify_all();
  };
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = guardedProc<trayProc>;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"DeskloomTrayWnd";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) {
    logLine("tray: window not created");
    signal();
    return;
  }
  if (gAct.createWindows) guard::run("trayWindows", gAct.createWindows);
  clip::attach(reinterpret_cast<std::uintptr_t>(w));
  gTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  std::vector<uint8_t> ico = trayICO();
  gAppIcon = iconFrom(std::vector<uint8_t>(ico.begin() + 22, ico.end()));
  addIcon(w);
  if (config::snapshot().hotkeyEnabled()) registerHotkey(w);
  refreshTip(w);
  gWnd = w;
  logLine("tray: started (icon %s)", iconAdded() ? "added" : "not added");
  signal();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) pump(msg);
  if (gAct.removeHook) gAct.removeHook();
}

HICON gSmall = nullptr, gBig = nullptr;
std::once_flag gWinIcons;

}  // namespace

void startTray(Actions a) {
  gAct = std::move(a);
  // Shared with the thread: a start slower than the wait must not leave it
  // signalling into a finished frame.
  auto ready = std::make_shared<Ready>();
  guard::go("tray", [ready] { trayThread(ready); });
  std::unique_lock<std::mutex> l(ready->m);
  ready->cv.wait_for(l, std::chrono::seconds(5), [&] { return ready->done; });
}

void stopTray() {
  HWND w = gWnd;
  DWORD_PTR r = 0;
  // The hotkey belongs to the tray thread: only it can take it back. Bounded:
  // a shell slow to take the icon back (Wine's took seconds) never holds the
  // exit, and the shell drops the icon of a window that is gone in any case.
  if (w) SendMessageTimeoutW(w, kMsgStop, 0, 0, SMTO_ABORTIFHUNG, 300, &r);
}

bool postTray(unsigned msg, uintptr_t wParam) {
  HWND w = gWnd;
  return w && PostMessageW(w, msg, wParam, 0);
}

// Sent rather than posted, so on return the change has normally been made and the hotkey state can
// be read.
void sendHotkeySetting(bool on) {
  HWND w = gWnd;
  DWORD_PTR r = 0;
  if (w) SendMessageTimeoutW(w, kMsgHotkey, on ? 1 : 0, 0, SMTO_NORMAL, 2000, &r);
}

std::uintptr_t trayWindow() { return reinterpret_cast<std::uintptr_t>(gWnd.load()); }

// Blocks its caller for 2.5 s and then for the reg.exe runs, up to 15 s each, so it does not
// belong on the tray thread.
void promoteTrayIcon() {
  // A host that is already stopping starts no more programs.
  if (stop::waitFor(std::chrono::milliseconds(2500))) return;
  auto reg = [](const std::vector<std::string>& args) {
    std::string out;
    if (!proc::runHidden(proc::systemFolder() + "\\reg.exe", args, 15000, out).empty()) return std::string();
    return out;
  };
  std::string out = reg({"query", "HKCU\\Control Panel\\NotifyIconSettings", "/s", "/v", "ExecutablePath"});
  if (out.empty()) return;
  std::string key = promotedKey(out, app::paths().exePath);
  if (key.empty()) return;
  reg({"add", key, "/v", "IsPromoted", "/t", "REG_DWORD", "/d", "1", "/f"});
  logLine("tray: icon promoted");
  postTray(kMsgReAdd);
}

// The icons are made once, on the first call with a window, and kept, since the target windows go
// on using the handles. One that could not be made stays null and is skipped.
void setWinIcon(std::uintptr_t window) {
  HWND w = reinterpret_cast<HWND>(window);
  if (!w) return;
  std::call_once(gWinIcons, [] {
    gSmall = iconFrom(markDIB(32));
    gBig = iconFrom(markDIB(64));
  });
  DWORD_PTR r = 0;
  // Another process's window: never wait on it for long.
  if (gSmall) SendMessageTimeoutW(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(gSmall), SMTO_ABORTIFHUNG, 250, &r);
  if (gBig) SendMessageTimeoutW(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(gBig), SMTO_ABORTIFHUNG, 250, &r);
}

void ensureWinIcon(std::uintptr_t window) {
  HWND w = reinterpret_cast<HWND>(window);
  if (!w) return;
  DWORD_PTR cur = 0;
  // Only the small icon is compared. A null gSmall, a timeout or a different icon all lead to
  // setting both again.
  if (gSmall && SendMessageTimeoutW(w, WM_GETICON, ICON_SMALL, 0, SMTO_ABORTIFHUNG, 250, &cur) &&
      reinterpret_cast<HICON>(cur) == gSmall)
    return;
  setWinIcon(window);
}

}  // namespace tray
