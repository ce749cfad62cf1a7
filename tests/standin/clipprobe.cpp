// The clipboard's other side for the Wine tier:
//   clipprobe set <text>               puts text on the clipboard
//   clipprobe private <text> <how>     text marked private: how is exclude,
//                                      nohistory (CanIncludeInClipboardHistory 0)
//                                      or ignore (Clipboard Viewer Ignore)
//   clipprobe get                      prints the clipboard's text (UTF-8)
//   clipprobe fill <n> <bytes> [ms]    n different texts of about that size, 40 ms (or ms) apart
//   clipprobe edit                     a window with an edit box in front;
//                                      prints "ready <window>", then each change of its text
//   clipprobe front                    a plain window that takes the front; prints "ready <window>"
#include <windows.h>

#include <cstdio>
#include <string>

static std::string utf8(const std::wstring& s) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  if (n) WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

static void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

static HGLOBAL copyOf(const void* data, size_t size) {
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
  if (void* p = GlobalLock(g)) {
    if (size) memcpy(p, data, size);
    GlobalUnlock(g);
  }
  return g;
}

static int setText(const std::wstring& text, const wchar_t* how) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // The host may be reading the last one.
  bool open = false;
  for (int i = 0; i < 100 && !(open = OpenClipboard(owner)); ++i) Sleep(10);
  if (!open) return 3;
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, copyOf(text.c_str(), (text.size() + 1) * sizeof(wchar_t)));
  if (how) {
    std::wstring h = how;
    DWORD zero = 0;
    if (h == L"exclude") SetClipboardData(RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing"), copyOf(&zero, 0));
    else if (h == L"nohistory") SetClipboardData(RegisterClipboardFormatW(L"CanIncludeInClipboardHistory"), copyOf(&zero, sizeof zero));
    else if (h == L"ignore") SetClipboardData(RegisterClipboardFormatW(L"Clipboard Viewer Ignore"), copyOf(&zero, 0));
    else return 2;
  }
  CloseClipboard();
  // Serves the clipboard's requests for a moment before the owner goes.
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  DestroyWindow(owner);
  return 0;
}

static int getText() {
  if (!OpenClipboard(nullptr)) return 3;
  std::wstring text;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      text = p;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  say(utf8(text));
  return 0;
}

static HWND gEdit = nullptr;

static LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && HIWORD(wp) == EN_CHANGE) {
    wchar_t buf[4096] = {};
    GetWindowTextW(gEdit, buf, 4096);
    say(utf8(buf));
    return 0;
  }
  if (msg == WM_SETFOCUS && gEdit) SetFocus(gEdit);
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(w, msg, wp, lp);
}

static int window(bool edit) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ClipProbeWnd";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, wc.lpszClassName, edit ? L"clipprobe edit" : L"clipprobe front", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           edit ? 40 : 300, 40, 400, 200, nullptr, nullptr, wc.hInstance, nullptr);
  if (edit) {
    gEdit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 360, 30, w, nullptr, wc.hInstance, nullptr);
  }
  SetForegroundWindow(w);
  if (gEdit) SetFocus(gEdit);
  // "ready" once this window is the one in front.
  for (int i = 0; i < 200 && GetForegroundWindow() != w; ++i) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(10);
  }
  char line[64];
  std::snprintf(line, sizeof line, "%s %016llX", GetForegroundWindow() == w ? "ready" : "not in front",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w)));
  say(line);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  std::wstring cmd = argc > 1 ? argv[1] : L"";
  if (cmd == L"set" && argc > 2) return setText(argv[2], nullptr);
  if (cmd == L"private" && argc > 3) return setText(argv[2], argv[3]);
  if (cmd == L"get") return getText();
  if (cmd == L"fill" && argc > 3) {
    int n = _wtoi(argv[2]), size = _wtoi(argv[3]), gap = argc > 4 ? _wtoi(argv[4]) : 40;
    for (int i = 0; i < n; ++i) {
      std::wstring t = L"item " + std::to_wstring(i) + L" ";
      while (static_cast<int>(t.size()) < size) t += L"剪贴板历史测试文字 lorem ipsum ";
      if (int rc = setText(t.substr(0, static_cast<size_t>(size)), nullptr)) return rc;
      Sleep(static_cast<DWORD>(gap));
    }
    return 0;
  }
  if (cmd == L"edit") return window(true);
  if (cmd == L"front") return window(false);
  return 2;
}
