// A stand-in for Edge inside the Wine prefix. It records how it was started,
// holds `lockfile` in its profile, shows a window shaped like Chromium's app
// window and speaks the page's side of the form protocol. Behaviours, from
// --standin=, STANDIN_BEHAVIOUR or standin.behaviour beside the exe, comma
// separated:
//   exit       end at once after recording the start
//   hang       stop pumping messages once the window exists
//   hangafter=N stop pumping N ms after the window exists (the page's
//              thread keeps talking to the host)
//   exitafter=N end N ms after the window exists, as a browser closing itself
//   slowstart=N pump no messages for the first N ms after the window exists
//              (a browser still starting under load)
//   silent     never talk to the host
//   title=T    window title T instead of the page title
//   handover   start a second process of the same profile that owns the
//              window, then end (what a second Chromium start does)
//   child      the window is a child of a plain top-level window
//   theme=light report the light theme's frame colours (dark by default)
//   nocolors   report no frame colours
//   nobar      never report form "bar" (the last other form instead)
//   barlate=N  report form "bar" N ms late
//   nopaint    in form "full" keep reporting, but never a new paint
//   band=N     a caption band of N pixels at 96 dpi instead of 32
//   unbox      once put into a container, take itself out again (once)
//   recaption  once put into a container, put its caption back (once)
//   nopush     follow the form by the 250 ms poll alone (by default, as the
//              page does, a held GET /api/mode?after=<change> wakes the poll
//              at each change)
// Besides start, window, hang, close and exit it logs its own moves
// ("moved", screen rectangle), re-parenting ("parent") and a Ctrl+R into its
// page ("reload").
//
// A running stand-in takes orders from standin-<pid>.control beside the exe,
// read every 200 ms: words each ended by a comma or a line end, each carried
// out once, in order, as it is appended (logged as "control" with "what"):
//   silent     stop talking to the host (the page falls silent)
//   hang       the window's thread stops pumping messages
//   exit       the process ends at once
//   nopaint    the page stops drawing: no new paint numbers, no WM_PAINT fill
//   newwindow  a second top-level window with the page title
//   detach     the window takes itself out of any container
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "appendline.h"

namespace {

const wchar_t kPageTitle[] = L"Corvalin \u00b7 \u4e2a\u4eba\u5de5\u4f5c\u53f0";
std::atomic<HWND> gTop{nullptr};
double gScale = 1.0;
int gBand = 32;
constexpr UINT_PTR kHangTimer = 77, kWatchTimer = 78, kMisbehaveTimer = 79, kExitTimer = 80;
// Orders from the control file that must run on the window's thread.
constexpr UINT kMsgControl = WM_APP + 40;
enum ControlOrder : WPARAM { kOrderHang = 1, kOrderNewWindow, kOrderDetach };
std::atomic<bool> gSilenced{false}, gNoPaint{false};

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::wstring exeDir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L'\\') + 1);
}

std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

// One JSON line per event in standin.log beside the exe; stand-ins closed in
// the same instant write their lines one after the other.
void record(const std::string& event, const std::string& extra = {}) {
  appendLine(exeDir() + L"standin.log", L"Local\\CorvalinStandinLog",
             "{\"event\":" + jsonText(event) + ",\"pid\":" + std::to_string(GetCurrentProcessId()) + extra + "}\r\n");
}

std::string readBehaviourFile() {
  std::wstring path = exeDir() + L"standin.behaviour";
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  char buf[1024];
  DWORD got = 0;
  ReadFile(f, buf, sizeof buf, &got, nullptr);
  CloseHandle(f);
  std::string s(buf, got);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

struct Options {
  std::wstring profile;
  int w = 1320, h = 880, x = 60, y = 40;
  bool exitNow = false, hang = false, silent = false, handover = false, child = false, helper = false;
  std::wstring title = kPageTitle;
  int hangAfter = -1, exitAfter = -1, slowStart = 0;
  bool light = false, noColors = false, noBar = false, unbox = false, recaption = false, noPaint = false, noPush = false;
  int barLate = 0, band = 32;
};
Options gOpt;

bool starts(const std::wstring& s, const wchar_t* p, std::wstring& rest) {
  size_t n = wcslen(p);
  if (s.compare(0, n, p) != 0) return false;
  rest = s.substr(n);
  return true;
}

Options parse() {
  Options o;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string behaviour;
  bool fromSwitch = false;
  for (int i = 1; argv && i < argc; ++i) {
    std::wstring a = argv[i], v;
    if (starts(a, L"--user-data-dir=", v)) o.profile = v;
    else if (starts(a, L"--window-size=", v)) swscanf(v.c_str(), L"%d,%d", &o.w, &o.h);
    else if (starts(a, L"--window-position=", v)) swscanf(v.c_str(), L"%d,%d", &o.x, &o.y);
    else if (starts(a, L"--standin=", v)) behaviour = utf8(v), fromSwitch = true;
    else if (a == L"--standin-role=helper") o.helper = true;
  }
  if (argv) LocalFree(argv);
  if (!fromSwitch) {
    wchar_t env[1024];
    DWORD n = GetEnvironmentVariableW(L"STANDIN_BEHAVIOUR", env, 1024);
    behaviour = n && n < 1024 ? utf8(std::wstring(env, n)) : readBehaviourFile();
  }
  size_t at = 0;
  while (at <= behaviour.size()) {
    size_t comma = behaviour.find(',', at);
    std::string t = behaviour.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (t == "exit") o.exitNow = true;
    else if (t == "hang") o.hang = true;
    else if (t == "silent") o.silent = true;
    else if (t == "handover") o.handover = true;
    else if (t == "child") o.child = true;
    else if (t.rfind("title=", 0) == 0) o.title = wide(t.substr(6));
    else if (t.rfind("hangafter=", 0) == 0) o.hangAfter = std::atoi(t.c_str() + 10);
    else if (t.rfind("exitafter=", 0) == 0) o.exitAfter = std::atoi(t.c_str() + 10);
    else if (t.rfind("slowstart=", 0) == 0) o.slowStart = std::atoi(t.c_str() + 10);
    else if (t == "theme=light") o.light = true;
    else if (t == "nocolors") o.noColors = true;
    else if (t == "nopush") o.noPush = true;
    else if (t == "nobar") o.noBar = true;
    else if (t == "nopaint") o.noPaint = true;
    else if (t.rfind("barlate=", 0) == 0) o.barLate = std::atoi(t.c_str() + 8);
    else if (t.rfind("band=", 0) == 0) o.band = std::atoi(t.c_str() + 5);
    else if (t == "unbox") o.unbox = true;
    else if (t == "recaption") o.recaption = true;
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  // The second process is the one that keeps the window: it neither hands
  // over again nor ends at once.
  if (o.helper) o.handover = o.exitNow = false;
  return o;
}

// Plain HTTP/1.1 to the host; the answer's body, empty on any failure.
std::string http(const char* method, const char* path, const std::string& body, DWORD ms = 2000) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return {};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(27140);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string req = std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:27140\r\nConnection: close\r\n";
    if (!body.empty()) req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    send(s, req.data(), static_cast<int>(req.size()), 0);
    char buf[4096];
    for (int n; (n = recv(s, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
  }
  closesocket(s);
  size_t split = out.find("\r\n\r\n");
  return split == std::string::npos ? std::string() : out.substr(split + 4);
}

std::string member(const std::string& json, const char* name) {
  std::string key = std::string("\"") + name + "\":\"";
  size_t at = json.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  return json.substr(at, json.find('"', at) - at);
}

// A number member ("change":12), empty when there is none.
std::string numberMember(const std::string& json, const char* name) {
  std::string key = std::string("\"") + name + "\":";
  size_t at = json.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  size_t end = json.find_first_not_of("0123456789", at);
  return json.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The window's last resize not yet reported (GetTickCount64), 0 when none.
std::atomic<ULONGLONG> gResizedAt{0};
// When the form last changed: the first resize after it (the host fitting the
// window to the new form) is reported at once, as the page does.
std::atomic<ULONGLONG> gFormAt{0};
// Set by the held GET when the host recorded a form change: the poll looks now.
std::atomic<bool> gPushed{false};

// The page's push channel: a GET held until the form changes. Without an
// answer (an older host, a cut connection) it backs off and the poll stands alone.
void followPush() {
  std::string after;  // empty: ask for the count to start from
  for (;;) {
    if (gSilenced) {
      Sleep(250);
      continue;
    }
    std::string c = numberMember(http("GET", ("/api/mode?after=" + after).c_str(), "", 30000), "change");
    if (c.empty()) {
      Sleep(1000);
      after.clear();
      continue;
    }
    if (!after.empty() && c != after) gPushed = true;
    after = c;
  }
}

// The page's side: follow the form through the 250 ms poll and report the
// viewport (and the theme's frame colours) after every change, 150 ms after
// the last resize, and once a second.
void speak() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  std::string form, other = "full";
  long long paint = 0;
  const char* colours = gOpt.light
      ? ",\"top\":\"#dbe6fb\",\"edge\":\"#9bb3da\",\"bg\":\"#eef2f8\",\"sur\":\"#fbfcfe\""
      : ",\"top\":\"#16305c\",\"edge\":\"#4f8cff\",\"bg\":\"#0a1120\",\"sur\":\"#17233d\"";
  for (int tick = 0;; ++tick) {
    bool resized = false;
    for (int slice = 0; slice < 10 && !resized; ++slice) {
      if (gPushed.exchange(false)) break;
      Sleep(25);
      ULONGLONG at = gResizedAt.load();
      const ULONGLONG settle = GetTickCount64() - gFormAt.load() < 1000 ? 0 : 150;
      resized = at && GetTickCount64() - at >= settle && gResizedAt.compare_exchange_strong(at, 0);
    }
    if (gSilenced) continue;
    std::string m = member(http("GET", "/api/mode", ""), "mode");
    bool changed = !m.empty() && m != form;
    if (changed) {
      gFormAt = GetTickCount64();
      form = m;
      if (!gNoPaint && !(gOpt.noPaint && form == "full")) ++paint;
      if (form != "bar") other = form;
      if (form == "bar" && gOpt.barLate > 0) Sleep(static_cast<DWORD>(gOpt.barLate));
    }
    if (!changed && !resized && tick % 4) continue;
    HWND top = gTop.load();
    RECT r{};
    if (!top || !GetClientRect(top, &r)) continue;
    int w = static_cast<int>((r.right - r.left) / gScale + 0.5);
    int h = static_cast<int>((r.bottom - r.top - gBand) / gScale + 0.5);
    if (form == "full" && !gOpt.noPaint && !gNoPaint) ++paint;
    std::string said = form == "bar" && gOpt.noBar ? other : form;
    http("POST", "/api/win/metrics",
         "{\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) + ",\"mode\":" + jsonText(said) +
             ",\"paint\":" + std::to_string(paint) + (gOpt.noColors ? "" : colours) + "}");
  }
}

void layoutChildren(HWND top) {
  RECT r{};
  GetClientRect(top, &r);
  if (HWND render = FindWindowExW(top, nullptr, L"Chrome_RenderWidgetHostHWND", nullptr))
    MoveWindow(render, 0, gBand, r.right, r.bottom > gBand ? r.bottom - gBand : 0, TRUE);
  if (HWND d3d = FindWindowExW(top, nullptr, L"Intermediate D3D Window", nullptr))
    MoveWindow(d3d, 0, gBand, r.right, r.bottom > gBand ? r.bottom - gBand : 0, FALSE);
}

std::string rectText(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return ",\"rect\":[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

HWND gParent = nullptr;
std::string gLastRect;
bool gMisbehaved = false;

[[noreturn]] void hangHere() {
  record("hang");
  for (;;) Sleep(INFINITE);
}

// Out of any container, a top-level popup again.
void takeOut(HWND w) {
  SetParent(w, nullptr);
  gParent = nullptr;
  record("parent", ",\"parent\":0");
  SetWindowLongPtrW(w, GWL_STYLE, (GetWindowLongPtrW(w, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_CHILD)) | WS_POPUP);
  SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// What a browser does on its own once a host has boxed its window.
void misbehave(HWND w) {
  if (gOpt.unbox) {
    takeOut(w);
    record("unboxed");
  }
  if (gOpt.recaption) {
    SetWindowLongPtrW(w, GWL_STYLE, GetWindowLongPtrW(w, GWL_STYLE) | WS_CAPTION);
    SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    record("recaptioned");
  }
}

// Ctrl+R is what makes a browser reload its page.
void noteReload(WPARAM key) {
  if (key == 'R' && GetKeyState(VK_CONTROL) < 0) record("reload");
}

HWND makeTopWindow(const std::wstring& title, int x, int y, int w, int h);

void carryOutOrder(HWND w, ControlOrder order) {
  switch (order) {
    case kOrderHang:
      hangHere();
    case kOrderNewWindow: {
      RECT r{};
      GetWindowRect(w, &r);
      HWND extra = makeTopWindow(gOpt.title, r.left + 40, r.top + 40, 480, 320);
      record("newwindow", ",\"hwnd\":" + std::to_string(reinterpret_cast<uintptr_t>(extra)));
      break;
    }
    case kOrderDetach:
      takeOut(w);
      record("detached");
      break;
  }
}

// Orders from the control file; this thread keeps reading while the window's hangs.
void followControl() {
  std::wstring path = exeDir() + L"standin-" + std::to_wstring(GetCurrentProcessId()) + L".control";
  size_t done = 0;
  for (;;) {
    Sleep(200);
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) continue;
    char buf[1024];
    DWORD got = 0;
    ReadFile(f, buf, sizeof buf, &got, nullptr);
    CloseHandle(f);
    // Only ended words count: one still being written is taken on a later read.
    std::vector<std::string> words;
    std::string word;
    for (DWORD i = 0; i < got; ++i) {
      char c = buf[i];
      if (c == ',' || c == '\n' || c == '\r') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else if (c != ' ') {
        word += c;
      }
    }
    for (; done < words.size(); ++done) {
      const std::string& what = words[done];
      record("control", ",\"what\":" + jsonText(what));
      HWND top = gTop.load();
      if (what == "silent") gSilenced = true;
      else if (what == "nopaint") gNoPaint = true;
      else if (what == "exit") {
        record("exit");
        ExitProcess(0);
      } else if (what == "hang") PostMessageW(top, kMsgControl, kOrderHang, 0);
      else if (what == "newwindow") PostMessageW(top, kMsgControl, kOrderNewWindow, 0);
      else if (what == "detach") PostMessageW(top, kMsgControl, kOrderDetach, 0);
    }
  }
}

LRESULT CALLBACK topProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SIZE:
      if (w == gTop.load()) gResizedAt = GetTickCount64() | 1;
      layoutChildren(w);
      return 0;
    case WM_WINDOWPOSCHANGED:
      if (w == gTop.load() && !(reinterpret_cast<WINDOWPOS*>(lp)->flags & SWP_NOMOVE && reinterpret_cast<WINDOWPOS*>(lp)->flags & SWP_NOSIZE)) {
        std::string r = rectText(w);
        if (r != gLastRect) record("moved", gLastRect = r);
      }
      return DefWindowProcW(w, msg, wp, lp);
    case WM_TIMER:
      if (wp == kHangTimer) hangHere();
      if (wp == kExitTimer) {
        KillTimer(w, kExitTimer);
        PostQuitMessage(0);
      }
      if (wp == kWatchTimer && w == gTop.load()) {
        HWND p = GetAncestor(w, GA_PARENT);
        if (p == GetDesktopWindow()) p = nullptr;
        if (p != gParent) {
          gParent = p;
          record("parent", ",\"parent\":" + std::to_string(reinterpret_cast<uintptr_t>(p)));
          if (p && !gMisbehaved && (gOpt.unbox || gOpt.recaption)) SetTimer(w, kMisbehaveTimer, 300, nullptr);
        }
      }
      if (wp == kMisbehaveTimer) {
        KillTimer(w, kMisbehaveTimer);
        if (!gMisbehaved) misbehave(w);
        gMisbehaved = true;
      }
      return 0;
    case WM_CLOSE:
      record("close");
      if (w == gTop.load()) PostQuitMessage(0);
      else DestroyWindow(w);
      return 0;
    case kMsgControl:
      carryOutOrder(w, static_cast<ControlOrder>(wp));
      return 0;
    case WM_KEYDOWN:
      noteReload(wp);
      break;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(w, &r);
      HBRUSH b = CreateSolidBrush(RGB(0x0a, 0x11, 0x20));
      FillRect(reinterpret_cast<HDC>(wp), &r, b);
      DeleteObject(b);
      return 1;
    }
  }
  return DefWindowProcW(w, msg, wp, lp);
}

LRESULT CALLBACK renderProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_KEYDOWN) noteReload(wp);
  if (msg == WM_PAINT && gNoPaint) {
    PAINTSTRUCT ps;
    BeginPaint(w, &ps);
    EndPaint(w, &ps);
    return 0;
  }
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    HBRUSH b = CreateSolidBrush(RGB(0x17, 0x23, 0x3d));
    FillRect(dc, &r, b);
    DeleteObject(b);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0xe0, 0xe8, 0xf0));
    DrawTextW(dc, L"stand-in browser", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(w, &ps);
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

void registerClass(const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = name;
  RegisterClassExW(&wc);
}

// The helper's window, once it shows, by class and process.
HWND windowOf(DWORD pid) {
  struct Find {
    DWORD pid;
    HWND found;
  } f{pid, nullptr};
  EnumWindows(
      [](HWND w, LPARAM lp) -> BOOL {
        auto& f = *reinterpret_cast<Find*>(lp);
        DWORD p = 0;
        GetWindowThreadProcessId(w, &p);
        if (p != f.pid) return TRUE;
        f.found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&f));
  return f.found;
}

HWND makeTopWindow(const std::wstring& title, int x, int y, int w, int h) {
  HWND top = CreateWindowExW(0, L"Chrome_WidgetWin_1", title.c_str(), WS_POPUP | WS_CAPTION | WS_THICKFRAME |
                             WS_SYSMENU | WS_CLIPCHILDREN | WS_VISIBLE, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
  CreateWindowExW(0, L"Chrome_RenderWidgetHostHWND", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, top, nullptr, nullptr,
                  nullptr);
  CreateWindowExW(0, L"Intermediate D3D Window", L"", WS_CHILD | WS_DISABLED, 0, 0, 1, 1, top, nullptr, nullptr, nullptr);
  layoutChildren(top);
  return top;
}

int handOver() {
  std::wstring cmd = std::wstring(GetCommandLineW()) + L" --standin-role=helper";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (!CreateProcessW(self, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 1;
  record("handover", ",\"to\":" + std::to_string(pi.dwProcessId));
  for (int i = 0; i < 100 && !windowOf(pi.dwProcessId); ++i) Sleep(100);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  Options o = gOpt = parse();
  record("start", ",\"cmd\":" + jsonText(utf8(GetCommandLineW())));
  if (o.exitNow) return 0;
  if (o.handover) return handOver();

  HANDLE lock = INVALID_HANDLE_VALUE;
  if (!o.profile.empty()) {
    CreateDirectoryW(o.profile.c_str(), nullptr);
    // Gone with the last handle, however the process ends: as Edge's is.
    lock = CreateFileW((o.profile + L"\\lockfile").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
      record("profile busy");
      return 0;
    }
  }

  UINT dpi = GetDpiForSystem();
  gScale = dpi ? dpi / 96.0 : 1.0;
  gBand = static_cast<int>(o.band * gScale + 0.5);
  registerClass(L"Chrome_WidgetWin_1", topProc);
  registerClass(L"Chrome_RenderWidgetHostHWND", renderProc);
  registerClass(L"Intermediate D3D Window", DefWindowProcW);
  registerClass(L"StandinParent", topProc);

  int x = static_cast<int>(o.x * gScale), y = static_cast<int>(o.y * gScale);
  int w = static_cast<int>(o.w * gScale), h = static_cast<int>(o.h * gScale);
  HWND top;
  if (o.child) {
    HWND parent = CreateWindowExW(0, L"StandinParent", L"Stand-in parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y,
                                  w + 40, h + 40, nullptr, nullptr, nullptr, nullptr);
    top = CreateWindowExW(0, L"Chrome_WidgetWin_1", o.title.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 10, 10, w,
                          h, parent, nullptr, nullptr, nullptr);
    CreateWindowExW(0, L"Chrome_RenderWidgetHostHWND", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, top, nullptr, nullptr,
                    nullptr);
    CreateWindowExW(0, L"Intermediate D3D Window", L"", WS_CHILD | WS_DISABLED, 0, 0, 1, 1, top, nullptr, nullptr,
                    nullptr);
    layoutChildren(top);
  } else {
    top = makeTopWindow(o.title, x, y, w, h);
  }
  gTop = top;
  record("window", ",\"hwnd\":" + std::to_string(reinterpret_cast<uintptr_t>(top)));

  if (!o.silent) std::thread(speak).detach();
  if (!o.silent && !o.noPush) std::thread(followPush).detach();
  std::thread(followControl).detach();
  if (o.hangAfter >= 0) SetTimer(top, kHangTimer, static_cast<UINT>(o.hangAfter), nullptr);
  if (o.exitAfter >= 0) SetTimer(top, kExitTimer, static_cast<UINT>(o.exitAfter), nullptr);
  SetTimer(top, kWatchTimer, 50, nullptr);
  if (o.hang) hangHere();
  if (o.slowStart > 0) Sleep(static_cast<DWORD>(o.slowStart));
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  record("exit");
  if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
  return 0;
}
