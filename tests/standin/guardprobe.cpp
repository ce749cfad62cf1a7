// Runs the product's message pump and panic guard over a window whose
// procedure fails, so the Wine tier can show a failing message is logged and
// the loop carries on. Writes host.log into the folder named by its argument.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "host/app.h"
#include "host/pump.h"
#include "host/win/wstr.h"

namespace {

constexpr UINT kFail = WM_APP + 1;
constexpr UINT kAfter = WM_APP + 2;
bool gAfter = false;

[[gnu::noinline]] void failInWindow(int n) { throw std::runtime_error("window step " + std::to_string(n) + " failed"); }

LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kFail) failInWindow(static_cast<int>(wp));
  if (msg == kAfter) {
    gAfter = true;
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  app::setDataDir(win::utf8(argv[1]));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"CorvalinGuardProbe";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) return 3;
  PostMessageW(w, kFail, 7, 0);
  PostMessageW(w, kAfter, 0, 0);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) pump(msg);
  return gAfter ? 0 : 4;
}
