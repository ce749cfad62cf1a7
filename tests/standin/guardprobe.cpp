// Runs the product's guarded window procedure and message loop over a window
// whose procedure fails, once on a posted message (through DispatchMessageW)
// and once on a message sent from another thread (delivered inside
// GetMessageW, past any guard around the dispatch), so the Wine tier can show
// both are logged, the sender gets the default answer and the loop carries
// on. Writes host.log into the folder named by its argument.
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/appinfo.h"
#include "host/pump.h"
#include "host/win/wstr.h"

namespace {

constexpr UINT kFail = WM_APP + 1;
constexpr UINT kAfter = WM_APP + 2;
bool gAfter = false;
std::atomic<LRESULT> gSentAnswer{-1};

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
  wc.lpfnWndProc = guardedProc<proc>;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"CorvalinGuardProbe";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) return 3;
  PostMessageW(w, kFail, 7, 0);
  std::thread sender([w] {
    gSentAnswer = SendMessageW(w, kFail, 8, 0);
    PostMessageW(w, kAfter, 0, 0);
  });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) pump(msg);
  sender.join();
  if (!gAfter) return 4;
  return gSentAnswer == 0 ? 0 : 5;
}
