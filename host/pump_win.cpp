/*
 * Turns an exception from a window procedure into a logged failure and a zero result, and
 * dispatches single messages.
 */
#include "host/pump.h"

#include <exception>

#include "host/guard.h"

LRESULT guardedCall(WindowProc body, HWND w, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  try {
    return body(w, msg, wp, lp);
  } catch (...) {
    guard::report("wndproc", std::current_exception());
    return 0;
  }
}

void pump(const MSG& msg) {
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}
