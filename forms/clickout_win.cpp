#include <windows.h>

#include "forms/clickout.h"
#include "forms/mode.h"
#include "host/log.h"
#include "tray/thread.h"

namespace clickout {

namespace {

HHOOK gHook = nullptr;  // tray thread only

Under windowAt(int x, int y) {
  Under u;
  HWND w = WindowFromPoint(POINT{x, y});
  if (!w) return u;
  u.exists = true;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  u.pid = pid;
  auto className = [](HWND h) {
    std::string out;
    wchar_t cls[257] = {};
    int n = h ? GetClassNameW(h, cls, 257) : 0;
    for (int i = 0; i < n; ++i) out.push_back(cls[i] < 0x80 ? static_cast<char>(cls[i]) : '?');
    return out;
  };
  u.cls = className(w);
  u.rootCls = className(GetAncestor(w, GA_ROOT));
  return u;
}

// Reads only atomics and asks the system about the window under the point:
// no lock, no enumeration, so the system never times the hook out.
LRESULT CALLBACK mouseLLProc(int code, WPARAM msg, LPARAM info) {
  if (code >= 0 && (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN) && mode::curIs(mode::Form::Bar) && armed()) {
    const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(info);
    Published p = published();
    p.ownPid = GetCurrentProcessId();
    if (outsideBar(m->pt.x, m->pt.y, p, windowAt))
      tray::postTray(tray::kMsgClickOut, static_cast<uint16_t>(m->pt.x) | static_cast<uint32_t>(static_cast<uint16_t>(m->pt.y)) << 16);
  }
  return CallNextHookEx(gHook, code, msg, info);
}

}  // namespace

void installClickOutHook() {
  if (gHook) return;
  gHook = SetWindowsHookExW(WH_MOUSE_LL, mouseLLProc, nullptr, 0);
  if (gHook) logLine("clickout: mouse hook installed");
}

void removeClickOutHook() {
  if (!gHook) return;
  UnhookWindowsHookEx(gHook);
  gHook = nullptr;
}

}  // namespace clickout
