#pragma once
#include <windows.h>

// Window procedures and the message loop. Every window procedure of ours is
// registered as guardedProc<itsProcedure>: the panic guard "wndproc" sits
// inside the procedure, so a failing message is logged and answered with 0,
// and no exception ever unwinds through user32's frames. That holds for
// messages sent from other threads too, which reach the procedure from inside
// GetMessageW and never pass through DispatchMessageW.
using WindowProc = WNDPROC;

LRESULT guardedCall(WindowProc body, HWND w, UINT msg, WPARAM wp, LPARAM lp) noexcept;

template <WindowProc Body>
LRESULT CALLBACK guardedProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) noexcept {
  return guardedCall(Body, w, msg, wp, lp);
}

// Translate and dispatch one message.
void pump(const MSG& msg);
