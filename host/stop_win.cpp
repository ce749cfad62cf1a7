#include <windows.h>

#include <thread>

#include "host/guard.h"
#include "host/pump.h"
#include "host/stop.h"

namespace stop {

namespace {

// Windows ends the process when these handlers return, so they give the main
// thread time to end the browser and exit first.
void holdForShutdown() { Sleep(5000); }

BOOL WINAPI onConsole(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      systemRequested("interrupt");
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      systemRequested(type == CTRL_CLOSE_EVENT ? "console close" : type == CTRL_LOGOFF_EVENT ? "log-off" : "shut-down");
      holdForShutdown();
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK sessionProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wp) {
        systemRequested("session end");
        holdForShutdown();
      }
      return 0;
    default:
      return DefWindowProcW(w, msg, wp, lp);
  }
}

// A GUI process without a console learns of log-off and shut-down only through
// a top-level window; message-only windows miss those broadcasts.
void sessionWindow() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = guardedProc<sessionProc>;
  wc.hInstance = inst;
  wc.lpszClassName = L"DeskloomSession";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, inst, nullptr);
  if (!w) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) pump(msg);
}

}  // namespace

void watchSystem() {
  SetConsoleCtrlHandler(onConsole, TRUE);
  guard::go("session", sessionWindow);
}

}  // namespace stop
