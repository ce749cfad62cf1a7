#include <windows.h>
#include <dwmapi.h>

#include <chrono>
#include <memory>
#include <thread>

#include "host/guard.h"
#include "host/log.h"
#include "host/win/wstr.h"
#include "tray/clipboard.h"

namespace clip {

namespace {

HWND gTray = nullptr;
UINT gExclude = 0, gCanInclude = 0, gViewerIgnore = 0;

struct Work {
  enum Kind { kSet, kFocus } kind = kSet;
  std::wstring text;
  HWND target = nullptr;
  std::string err;
};

DWORD pidOf(HWND w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  return pid;
}

bool cloaked(HWND w) {
  DWORD c = 0;
  return SUCCEEDED(DwmGetWindowAttribute(w, DWMWA_CLOAKED, &c, sizeof c)) && c != 0;
}

// The window that was in front before the one in front now (the bar's
// browser): activation raises a window, so it is the first one below in the
// z-order that a user could have typed in, from neither that process nor us.
HWND previousFront() {
  HWND cur = GetForegroundWindow();
  if (!cur) return nullptr;
  DWORD curPid = pidOf(cur), self = GetCurrentProcessId();
  for (HWND w = GetWindow(cur, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (!IsWindowVisible(w) || IsIconic(w) || cloaked(w)) continue;
    LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
    if ((ex & WS_EX_TOOLWINDOW) && !(ex & WS_EX_APPWINDOW)) continue;
    if (ex & WS_EX_NOACTIVATE) continue;
    DWORD pid = pidOf(w);
    if (pid == curPid || pid == self) continue;
    wchar_t cls[32] = {};
    GetClassNameW(w, cls, 32);
    if (!wcscmp(cls, L"Progman") || !wcscmp(cls, L"WorkerW") || !wcscmp(cls, L"Shell_TrayWnd")) return nullptr;
    return w;
  }
  return nullptr;
}

bool openClipboard(HWND w) {
  // Another program may hold it for a moment.
  for (int i = 0; i < 20; ++i) {
    if (OpenClipboard(w)) return true;
    Sleep(10);
  }
  return false;
}

// Marked private by its source: password managers set one of these.
bool isPrivate() {
  if ((gExclude && IsClipboardFormatAvailable(gExclude)) || (gViewerIgnore && IsClipboardFormatAvailable(gViewerIgnore)))
    return true;
  if (gCanInclude && IsClipboardFormatAvailable(gCanInclude)) {
    HANDLE h = GetClipboardData(gCanInclude);
    const void* p = h ? GlobalLock(h) : nullptr;
    DWORD v = 1;
    if (p && GlobalSize(h) >= sizeof v) v = *static_cast<const DWORD*>(p);
    if (p) GlobalUnlock(h);
    return v == 0;
  }
  return false;
}

void readClipboard(HWND w) {
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return;
  if (!openClipboard(w)) {
    logLine("clipboard: held by another program; this copy not recorded");
    return;
  }
  std::wstring text;
  bool skip = isPrivate();
  if (!skip) {
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    const wchar_t* p = h ? static_cast<const wchar_t*>(GlobalLock(h)) : nullptr;
    if (p) {
      size_t n = wcsnlen(p, GlobalSize(h) / sizeof(wchar_t));
      // UTF-8 is never shorter than a third of the UTF-16 bytes: too long to keep.
      if (n <= kMaxItemBytes) text.assign(p, n);
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  if (skip) {
    logLine("clipboard: private content not recorded");
    return;
  }
  if (text.empty()) return;
  // Protecting and writing the file happen off the tray thread.
  guard::go("clipRecord", [t = win::utf8(text)]() mutable { record(std::move(t)); });
}

std::string setClipboard(HWND w, const std::wstring& text) {
  if (!openClipboard(w)) return "剪贴板被其他程序占用";
  std::string err;
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  void* p = g ? GlobalLock(g) : nullptr;
  if (!p) {
    err = "内存不足";
  } else {
    memcpy(p, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(g);
    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, g)) g = nullptr;  // the clipboard owns it now
    else err = "无法写入剪贴板";
  }
  if (g) GlobalFree(g);
  CloseClipboard();
  return err;
}

// On the tray thread: a program in the background may bring a window to
// the front only while attached to the input of the one in front.
void focus(HWND target) {
  HWND fg = GetForegroundWindow();
  DWORD fgThread = fg ? GetWindowThreadProcessId(fg, nullptr) : 0, self = GetCurrentThreadId();
  bool attached = fgThread && fgThread != self && AttachThreadInput(self, fgThread, TRUE);
  if (IsIconic(target)) ShowWindow(target, SW_RESTORE);
  SetForegroundWindow(target);
  BringWindowToTop(target);
  if (attached) AttachThreadInput(self, fgThread, FALSE);
}

bool onTray(const std::shared_ptr<Work>& work) {
  HWND w = gTray;
  if (!w) return false;
  // Shared with the tray thread: an answer later than the wait must not
  // write into a finished frame.
  auto* hold = new std::shared_ptr<Work>(work);
  DWORD_PTR r = 0;
  if (!SendMessageTimeoutW(w, kMsgClip, reinterpret_cast<WPARAM>(hold), 0, SMTO_NORMAL, 3000, &r)) {
    work->err = "托盘线程没有回应";
    return false;
  }
  return true;
}

void keys(std::initializer_list<std::pair<WORD, bool>> seq) {
  INPUT in[8] = {};
  UINT n = 0;
  for (auto [vk, up] : seq) {
    in[n].type = INPUT_KEYBOARD;
    in[n].ki.wVk = vk;
    in[n].ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ++n;
  }
  SendInput(n, in, sizeof(INPUT));
}

}  // namespace

bool available() { return true; }

void attach(std::uintptr_t window) {
  gTray = reinterpret_cast<HWND>(window);
  gExclude = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
  gCanInclude = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
  gViewerIgnore = RegisterClipboardFormatW(L"Clipboard Viewer Ignore");
  if (!AddClipboardFormatListener(gTray)) logLine("clipboard: listener not added (%lu)", GetLastError());
  else logLine("clipboard: listening");
}

std::intptr_t onMessage(std::uintptr_t window, unsigned msg, std::uintptr_t wp, std::intptr_t) {
  HWND w = reinterpret_cast<HWND>(window);
  if (msg == WM_CLIPBOARDUPDATE) {
    readClipboard(w);
    return 0;
  }
  std::unique_ptr<std::shared_ptr<Work>> hold(reinterpret_cast<std::shared_ptr<Work>*>(wp));
  Work& work = **hold;
  if (work.kind == Work::kSet) work.err = setClipboard(w, work.text);
  else focus(work.target);
  return 1;
}

std::string putBack(const std::string& text, bool paste) {
  auto set = std::make_shared<Work>();
  set->text = win::wide(text);
  if (!onTray(set) || !set->err.empty()) return set->err;
  if (!paste) return {};
  HWND target = previousFront();
  if (!target) return "已复制；找不到之前的窗口，未粘贴";
  auto f = std::make_shared<Work>();
  f->kind = Work::kFocus;
  f->target = target;
  if (!onTray(f)) return f->err;
  // Ctrl+V only once the window is read back in front: keys sent before
  // would land in the bar.
  auto start = std::chrono::steady_clock::now();
  auto ms = [&] {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  while (GetForegroundWindow() != target) {
    if (ms() > 1000) {
      logLine("clipboard: window %p did not come to the front; not pasted", static_cast<void*>(target));
      return "已复制；之前的窗口没有回到前台，未粘贴";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  logLine("clipboard: window %p in front after %d ms, pasting", static_cast<void*>(target), ms());
  // Shift may still be held from Shift+Enter: Ctrl+Shift+V is another command.
  if (GetAsyncKeyState(VK_SHIFT) & 0x8000) keys({{VK_SHIFT, true}});
  keys({{VK_CONTROL, false}, {'V', false}, {'V', true}, {VK_CONTROL, true}});
  return {};
}

}  // namespace clip
