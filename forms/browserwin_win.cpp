/*
 * Helpers that find, restyle, focus and probe the browser's window. The window and its children
 * come from mode as integers or lookup functions and become handles here. takeBaseStyle has to run
 * before the three style getters, which derive from what it saved and whose results go to
 * setStyle. Focus and reload pass through withInputOf, which joins the two threads' input just for
 * the call.
 */
#include "forms/browserwin_win.h"

#include <dwmapi.h>

#include <chrono>

#include "forms/mode.h"

namespace browserwin {

namespace {
LONG_PTR gBaseStyle = 0;
bool gBaseTaken = false;
}  // namespace

HWND browserHWND() { return reinterpret_cast<HWND>(mode::browserWindow()); }

HWND renderChild(HWND w) {
  const auto& link = mode::browserLink();
  return w && link.renderChild ? reinterpret_cast<HWND>(link.renderChild(reinterpret_cast<uintptr_t>(w))) : nullptr;
}

HWND d3dChild(HWND w) {
  const auto& link = mode::browserLink();
  return w && link.d3dChild ? reinterpret_cast<HWND>(link.d3dChild(reinterpret_cast<uintptr_t>(w))) : nullptr;
}

// At once for a window the system already counts as hung, else after about
// 500 ms, and a second second for one that is only slow (a loaded machine, a
// change still being drawn).
bool answers(HWND w) {
  DWORD_PTR r = 0;
  // WM_NULL asks for nothing, so a reply shows just that the thread is handling messages.
  if (SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &r)) return true;
  return !IsHungAppWindow(w) && SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &r) != 0;
}

void takeBaseStyle(HWND w) {
  // Later calls may find a style that setStyle already changed, so the first reading is kept.
  if (gBaseTaken) return;
  gBaseStyle = GetWindowLongPtrW(w, GWL_STYLE);
  gBaseTaken = true;
}

LONG_PTR popupStyle() { return (gBaseStyle & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP; }
LONG_PTR childStyle() {
  // WS_CHILD and WS_POPUP exclude each other, so the popup bit is cleared before the child bit is
  // set.
  return (gBaseStyle & ~(static_cast<LONG_PTR>(WS_POPUP) | WS_CAPTION | WS_THICKFRAME)) | WS_CHILD;
}
LONG_PTR fullStyle() { return gBaseStyle; }

void setStyle(HWND w, LONG_PTR style) {
  SetWindowLongPtrW(w, GWL_STYLE, style);
  // Windows caches the frame, so a new style shows its borders correctly only after
  // SWP_FRAMECHANGED; the other flags leave size, place and order alone.
  SetWindowPos(w, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_ASYNCWINDOWPOS);
}

void dwmInt(HWND w, DWORD attr, DWORD v) { DwmSetWindowAttribute(w, attr, &v, sizeof v); }

void setBrowserToolWindow(HWND w, bool on) {
  LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
  LONG_PTR want = on ? (ex | WS_EX_TOOLWINDOW) : (ex & ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW));
  if (want == ex) return;
  SetWindowLongPtrW(w, GWL_EXSTYLE, want);
  SetWindowPos(w, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_ASYNCWINDOWPOS);
}

void foreground(HWND w) {
  // SW_SHOW would leave a minimized window minimized, hence the restore.
  ShowWindowAsync(w, IsIconic(w) ? SW_RESTORE : SW_SHOW);
  keybd_event(VK_MENU, 0, 0, 0);
  keybd_event(VK_MENU, 0, KEYEVENTF_KEYUP, 0);
  SetForegroundWindow(w);
}

namespace {
// Keyboard focus can be given only to a window whose thread's input is ours
// for the moment.
template <class F>
void withInputOf(HWND target, F&& f) {
  DWORD theirs = GetWindowThreadProcessId(target, nullptr), ours = GetCurrentThreadId();
  // A thread cannot be attached to itself, so our own windows skip this; the flag also ensures
  // that only an attachment made here is undone.
  bool attached = theirs != ours && AttachThreadInput(ours, theirs, TRUE);
  f();
  if (attached) AttachThreadInput(ours, theirs, FALSE);
}
}  // namespace

void focusChild(HWND render) {
  if (render) withInputOf(render, [render] { SetFocus(render); });
}

void focusWeb(HWND w) { focusChild(renderChild(w)); }

void reloadWeb(HWND w) {
  HWND target = renderChild(w);
  if (!target) target = w;
  withInputOf(target, [target] {
    // The keys go to whatever has the focus, so it is set first; Ctrl then stays down until R is
    // released.
    SetFocus(target);
    keybd_event(VK_CONTROL, 0, 0, 0);
    keybd_event('R', 0, 0, 0);
    keybd_event('R', 0, KEYEVENTF_KEYUP, 0);
    keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
  });
}

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace browserwin
