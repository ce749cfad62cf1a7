// Test helper for the Wine tier, never part of Corvalin.exe:
//   winprobe inspect          the host's and the browser's windows as JSON lines
//   winprobe click X Y [right] a button press and release at X,Y (SendInput)
//   winprobe hold MODS        holds the hotkey MODS+Space (1 Alt, 3 Ctrl+Alt,
//                             5 Alt+Shift) until killed
//   winprobe key [MS]         presses Alt+Space (SendInput); with MS, holds it
//                             that long, repeating the key as auto-repeat does
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The first call only measures, terminator included, so "abc" gives 4 and a string of 3. A failed
// conversion returns an empty string.
std::string utf8(const wchar_t* s) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::string jsonText(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    // The comma keeps both appends under the if, so a quote or backslash gets one backslash before
    // it. Other control characters become spaces, which keeps a record on one line. Without the
    // unsigned cast, UTF-8 bytes from 0x80 up could count as negative and be blanked as well.
    if (c == '"' || c == '\\') o += '\\', o += c;
    else if (static_cast<unsigned char>(c) < 0x20) o += ' ';
    else o += c;
  }
  return o + "\"";
}

// The last test is a prefix match, the others need the whole class name.
bool interesting(const std::wstring& cls) {
  return cls == L"Chrome_WidgetWin_1" || cls == L"#32768" || cls == L"Intermediate D3D Window" ||
         cls.rfind(L"Deskloom", 0) == 0;
}

// Writes one window as a JSON line. The rect is in screen coordinates, the region's box is
// relative to the window's own corner.
void print(HWND w) {
  wchar_t cls[256] = {};
  GetClassNameW(w, cls, 256);
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(w, &pid);
  RECT r{};
  GetWindowRect(w, &r);
  RECT box{};
  // GetWindowRgn copies into a region that must already exist, so an empty one is made first and
  // deleted once its box is read.
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  int kind = GetWindowRgn(w, rgn);
  GetRgnBox(rgn, &box);
  DeleteObject(rgn);
  LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE), ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
  char line[768];
  // GetParent would return the owner of an owned top-level window, so windows directly under the
  // desktop are given parent 0. The temporary strings behind the c_str calls live until this whole
  // statement ends.
  std::snprintf(line, sizeof line,
                "{\"hwnd\":%llu,\"class\":%s,\"pid\":%lu,\"tid\":%lu,\"rect\":[%ld,%ld,%ld,%ld],\"parent\":%llu,"
                "\"style\":%lld,\"exstyle\":%lld,\"region\":%s,\"visible\":%s,\"topmost\":%s,\"iconic\":%s}\n",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w)), jsonText(utf8(cls)).c_str(), pid, tid,
                r.left, r.top, r.right, r.bottom,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(GetAncestor(w, GA_PARENT) == GetDesktopWindow() ? nullptr : GetParent(w))),
                static_cast<long long>(style), static_cast<long long>(ex),
                kind == ERROR || kind == NULLREGION ? "null"
                                                    : ("[" + std::to_string(box.left) + "," + std::to_string(box.top) +
                                                       "," + std::to_string(box.right) + "," + std::to_string(box.bottom) + "]")
                                                          .c_str(),
                IsWindowVisible(w) ? "true" : "false", (ex & WS_EX_TOPMOST) ? "true" : "false",
                IsIconic(w) ? "true" : "false");
  std::fputs(line, stdout);
}

BOOL CALLBACK eachTop(HWND w, LPARAM) {
  wchar_t cls[256] = {};
  GetClassNameW(w, cls, 256);
  if (interesting(cls)) print(w);
  // Runs even when the top window itself was not printed. EnumChildWindows also descends into
  // grandchildren, so the callback needs no recursion.
  EnumChildWindows(
      w,
      [](HWND c, LPARAM) -> BOOL {
        wchar_t k[256] = {};
        GetClassNameW(c, k, 256);
        if (interesting(k)) print(c);
        return TRUE;
      },
      0);
  return TRUE;
}

// Events passed in one call enter the input stream together, with no other input between them.
// SendInput takes a non-const pointer, hence the cast.
void send(std::initializer_list<INPUT> in) {
  SendInput(static_cast<UINT>(in.size()), const_cast<INPUT*>(in.begin()), sizeof(INPUT));
}

INPUT key(WORD vk, bool up) {
  INPUT i{};
  i.type = INPUT_KEYBOARD;
  i.ki.wVk = vk;
  i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return i;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring cmd = argc > 1 ? argv[1] : L"";
  if (cmd == L"inspect") {
    EnumWindows(eachTop, 0);
    return 0;
  }
  if (cmd == L"watch" && argc >= 4) {
    // A transition too short for one inspect per process start: the visible
    // windows of one class every 10 ms, after a first "watching" line.
    ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(_wtoi(argv[2]));
    std::printf("watching\n");
    std::fflush(stdout);
    while (GetTickCount64() < end) {
      // Each search resumes after the window found last, so several windows of the class are all
      // visited in one pass.
      for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, argv[3], nullptr));)
        if (IsWindowVisible(w)) print(w);
      // Flushed on each pass so that a reader on a pipe sees the lines while the watch is still
      // running.
      std::fflush(stdout);
      Sleep(10);
    }
    return 0;
  }
  if (cmd == L"click" && argc >= 4) {
    int x = _wtoi(argv[2]), y = _wtoi(argv[3]);
    bool right = argc > 4 && std::wstring(argv[4]) == L"right";
    // The button events carry no position and act wherever the cursor is, so it has to be moved
    // first.
    SetCursorPos(x, y);
    INPUT down{}, up{};
    down.type = up.type = INPUT_MOUSE;
    down.mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    up.mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    send({down});
    Sleep(30);
    send({up});
    return 0;
  }
  if (cmd == L"hold" && argc >= 3) {
    UINT mods = static_cast<UINT>(_wtoi(argv[2]));
    // With no window given, the hotkey messages go to this thread's queue, where the loop below
    // discards them. The registration lasts as long as the process.
    if (!RegisterHotKey(nullptr, 1, mods, VK_SPACE)) {
      std::printf("taken %lu\n", GetLastError());
      return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    }
    return 0;
  }
  if (cmd == L"key") {
    send({key(VK_MENU, false), key(VK_SPACE, false)});
    int hold = argc > 2 ? _wtoi(argv[2]) : 30;
    // Time passes in whole steps of 66 ms: 200 gives four steps, 264 ms in all. The default of 30
    // gives one step and, through the test below, no repeated key.
    for (int t = 0; t < hold; t += 66) {
      Sleep(66);
      if (hold > 30) send({key(VK_SPACE, false)});
    }
    // Both keys must be released here, or they would stay down for the whole session after the
    // program exits.
    send({key(VK_SPACE, true), key(VK_MENU, true)});
    return 0;
  }
  std::fputs("usage: winprobe inspect | watch MS CLASS | click X Y [right] | hold MODS | key [MS]\n", stderr);
  return 2;
}
