/*
 * Finds the browser's windows on Windows, reads the command lines of other processes, and ends the
 * browser gently or by force. enumTop walks the window tree with visitWindow, which keeps its
 * state in a Search passed through the callback parameter; the closing and killing functions work
 * from the window-to-pid map it fills. One mutex serialises the searches, while the cached browser
 * window and the full box are atomics. closeBrowser asks with WM_CLOSE first and uses taskkill
 * only on what remains.
 */
#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>

#include "browser/launch.h"
#include "browser/platform.h"
#include "host/appinfo.h"
#include "host/fs.h"
#include "host/log.h"
#include "host/process.h"
#include "host/process_win.h"
#include "host/win/scoped.h"
#include "host/win/wstr.h"

namespace browser {

namespace {

constexpr wchar_t kTopClass[] = L"Chrome_WidgetWin_1";
constexpr wchar_t kFullBoxClass[] = L"DeskloomFullBox";
// The older product name is still accepted: its windows are ours too.
constexpr wchar_t kOldTitle[] = L"Deskloom · 个人工作台";

std::mutex gEnumLock;  // one window enumeration at a time
std::atomic<Window> gModeWindow{0};
std::atomic<Window> gFullBox{0};

HWND hwnd(Window w) { return reinterpret_cast<HWND>(w); }
Window handle(HWND w) { return reinterpret_cast<Window>(w); }

std::wstring className(HWND w, int max) {
  std::wstring buf(static_cast<size_t>(max) + 1, L'\0');
  int n = GetClassNameW(w, buf.data(), max + 1);
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

// A hung window or one slower than 250 ms counts as untitled.
std::wstring windowTitle(HWND w) {
  wchar_t buf[512];
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(w, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 250, &got)) return {};
  // The count excludes the terminator; the clamp keeps an odd answer from another program's window
  // procedure inside the buffer.
  return std::wstring(buf, got < 512 ? got : 511);
}

struct Search {
  bool collectAll = false;
  std::map<Window, uint32_t>* found = nullptr;
  long browserPid = 0;
  std::wstring title;
  HWND result = nullptr;
  bool stop = false;
  // Every descendant is reached by the first child enumeration already;
  // later ones would only repeat the visits (and their timed reads).
  std::unordered_set<HWND> visited;
};

// Returning FALSE ends only the enumeration that made this call; s.stop carries the end out
// through the nested ones.
BOOL CALLBACK visitWindow(HWND w, LPARAM lp) {
  Search& s = *reinterpret_cast<Search*>(lp);
  if (s.stop) return FALSE;
  if (!s.visited.insert(w).second) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  auto ours = [&] { return (s.browserPid > 0 && static_cast<DWORD>(s.browserPid) == pid) || pidIsOurs(pid); };
  std::wstring title = windowTitle(w);
  bool candidate = title == s.title || title == kOldTitle;
  std::wstring cls;
  if (!candidate) {
    cls = className(w, 255);
    // Other Chromium-based programs use this window class too, so without a matching title the
    // window must belong to our browser, and one must have been launched.
    candidate = cls == kTopClass && s.browserPid >= 1 && ours();
  }
  if (!candidate) {
    // A window that does not match is still searched, since the browser window may sit inside
    // another one.
    EnumChildWindows(w, visitWindow, lp);
    return s.stop ? FALSE : TRUE;
  }
  if (cls.empty()) cls = className(w, 255);
  if (handle(w) == gFullBox.load() || cls == kFullBoxClass) {
    EnumChildWindows(w, visitWindow, lp);
    return s.stop ? FALSE : TRUE;
  }
  // Once a browser was launched, a matching title is not enough. Before any launch the title alone
  // decides, which is how closeStaleWindows finds windows of an earlier host.
  if (s.browserPid >= 1 && !ours()) return TRUE;
  if (s.found) (*s.found)[handle(w)] = pid;
  s.result = w;
  if (!s.collectAll) {
    s.stop = true;
    return FALSE;
  }
  EnumChildWindows(w, visitWindow, lp);
  return s.stop ? FALSE : TRUE;
}

struct ChildSearch {
  const wchar_t* cls;
  HWND result = nullptr;
};

// EnumChildWindows already reaches all descendants, so no recursion is needed; FALSE stops at the
// first match.
BOOL CALLBACK visitChild(HWND w, LPARAM lp) {
  ChildSearch& s = *reinterpret_cast<ChildSearch*>(lp);
  if (className(w, 64) != s.cls) return TRUE;
  s.result = w;
  return FALSE;
}

Window findChild(Window parent, const wchar_t* cls) {
  // With a null parent EnumChildWindows would walk the top-level windows instead.
  if (!parent) return 0;
  std::lock_guard<std::mutex> hold(gEnumLock);
  ChildSearch s{cls};
  EnumChildWindows(hwnd(parent), visitChild, reinterpret_cast<LPARAM>(&s));
  return handle(s.result);
}

// Hidden, no console, waited for; what it says and returns do not matter.
void runTaskkill(uint32_t pid) {
  logLine("killBrowser: taskkill pid %u", pid);
  std::string err;
  win::Handle process = proc::start(fsx::join(proc::systemFolder(), "taskkill.exe"),
                                    {"/PID", std::to_string(pid), "/T", "/F"}, true, err);
  if (!process) {
    logLine("killBrowser: taskkill: %s", err.c_str());
    return;
  }
  WaitForSingleObject(process.get(), INFINITE);
}

// A partial read counts as a failure, so callers never use half-filled values.
bool readExact(HANDLE p, uintptr_t at, void* into, size_t n) {
  SIZE_T got = 0;
  return ReadProcessMemory(p, reinterpret_cast<LPCVOID>(at), into, n, &got) && got == n;
}

// As the system fills it for information class 0.
struct BasicInformation {
  void* reserved1;
  void* environmentBlock;
  void* reserved2[2];
  ULONG_PTR uniqueProcessId;
  void* reserved3;
};
// Six fields of 8 bytes: this holds only in a 64-bit build, which the 8-byte pointer reads in
// readCmdLine need as well.
static_assert(sizeof(BasicInformation) == 48);

}  // namespace

namespace platform {

bool displayAvailable() { return true; }

bool profileLocked(const std::string& profile) { return fsx::exists(fsx::join(profile, "lockfile")); }

std::string findBrowser() {
  return pickBrowser(windowsBrowserCandidates(fsx::env("ProgramFiles(x86)"), fsx::env("ProgramFiles")),
                     [](const std::string& p) { return fsx::exists(p) && !fsx::isDir(p); });
}

void extraSwitches(std::vector<std::string>&) {}

mode::Form launchForm(mode::Form f) { return f; }

// The handle of the latest browser stays open so that its pid cannot be
// given to another program before killBrowser uses it.
long start(const std::string& exe, const std::vector<std::string>& args, std::string& err) {
  static std::mutex lock;
  static win::Handle latest;
  DWORD pid = 0;
  win::Handle process = proc::start(exe, args, false, err, &pid);
  if (!process) return 0;
  std::lock_guard<std::mutex> hold(lock);
  // Replacing the handle closes the previous one, so only the latest browser's pid stays reserved.
  latest = std::move(process);
  return static_cast<long>(pid);
}

}  // namespace platform

// Follows pointers through the other process's memory: from its block to the parameters, then to
// the length and address of the text, then the text itself. A step that fails gives an empty
// string, which cmdLineIsOurs takes as not ours.
std::string readCmdLine(uint32_t pid) {
  win::Handle p(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
  if (!p) return {};
  BasicInformation info{};
  NTSTATUS st = NtQueryInformationProcess(p.get(), static_cast<PROCESSINFOCLASS>(0), &info, sizeof info, nullptr);
  if (st != 0 || !info.environmentBlock) return {};
  uintptr_t params = 0;
  if (!readExact(p.get(), reinterpret_cast<uintptr_t>(info.environmentBlock) + 0x20, &params, 8)) return {};
  uint16_t bytes = 0;
  uintptr_t text = 0;
  if (!readExact(p.get(), params + 0x70, &bytes, 2) || !readExact(p.get(), params + 0x78, &text, 8)) return {};
  // The length is in bytes, two per character, so at most 16384 characters are accepted; it bounds
  // the buffer allocated from a value read elsewhere.
  if (bytes < 2 || bytes > 32768 || !text) return {};
  std::wstring buf(bytes / 2, L'\0');
  if (!readExact(p.get(), text, buf.data(), buf.size() * 2)) return {};
  buf.resize(wcsnlen(buf.c_str(), buf.size()));
  return win::utf8(buf);
}

Window enumTop(bool collectAll, std::map<Window, uint32_t>* found) {
  // This mutex is not recursive: nothing visitWindow calls may start another search.
  std::lock_guard<std::mutex> hold(gEnumLock);
  Search s;
  s.collectAll = collectAll;
  s.found = found;
  s.browserPid = browserPid();
  s.title = win::wide(app::kPageTitle);
  EnumWindows(visitWindow, reinterpret_cast<LPARAM>(&s));
  return handle(s.result);
}

Window enumChildRender(Window w) { return findChild(w, L"Chrome_RenderWidgetHostHWND"); }
Window enumChildD3D(Window w) { return findChild(w, L"Intermediate D3D Window"); }

// A result of 0 is not a cached answer: while no window exists, each call searches again.
Window modeWindow() {
  Window w = gModeWindow.load();
  if (w && IsWindow(hwnd(w))) return w;
  gModeWindow = 0;
  w = enumTop(false);
  gModeWindow = w;
  return w;
}

void setFullBox(Window w) { gFullBox = w; }

std::vector<uint32_t> appWindowPids() {
  std::map<Window, uint32_t> found;
  enumTop(true, &found);
  std::set<uint32_t> pids;
  for (const auto& [w, pid] : found) {
    if (pid) pids.insert(pid);
  }
  return {pids.begin(), pids.end()};
}

void closeExtraWindows() {
  Window keep = modeWindow();
  // Without a window to keep, nothing is closed.
  if (!keep) return;
  std::map<Window, uint32_t> found;
  enumTop(true, &found);
  for (const auto& [w, pid] : found) {
    if (w != keep) PostMessageW(hwnd(w), WM_CLOSE, 0, 0);
  }
}

int closeStaleWindows() {
  std::map<Window, uint32_t> found;
  enumTop(true, &found);
  for (const auto& [w, pid] : found) PostMessageW(hwnd(w), WM_CLOSE, 0, 0);
  if (!found.empty()) logLine("startup: closed %d stale browser windows", static_cast<int>(found.size()));
  return static_cast<int>(found.size());
}

// The launched pid comes last and may repeat one already ended; it covers a browser that has no
// window to find.
void killBrowser() {
  for (uint32_t pid : appWindowPids()) runTaskkill(pid);
  long bp = browserPid();
  if (bp >= 1) runTaskkill(static_cast<uint32_t>(bp));
}

void closeBrowser() {
  std::map<Window, uint32_t> found;
  enumTop(true, &found);
  std::vector<win::Handle> procs;
  std::set<uint32_t> pids;
  for (const auto& [w, pid] : found) pids.insert(pid);
  if (long bp = browserPid(); bp >= 1) pids.insert(static_cast<uint32_t>(bp));
  for (uint32_t pid : pids) {
    // Opened before any WM_CLOSE is posted, so a process that exits quickly can still be waited
    // for.
    if (HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid)) procs.emplace_back(h);
  }
  for (const auto& [w, pid] : found) {
    logLine("closeBrowser: WM_CLOSE to a window of pid %u", pid);
    PostMessageW(hwnd(w), WM_CLOSE, 0, 0);
  }
  // With no window found nobody was asked to close, so there is nothing to wait for.
  if (!found.empty()) {
    const ULONGLONG deadline = GetTickCount64() + 3000;
    for (const win::Handle& h : procs) {
      ULONGLONG now = GetTickCount64();
      // All processes share one 3000 ms budget: if the first takes 2000 ms, the second gets 1000,
      // and past the deadline the wait is a mere check.
      DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
      WaitForSingleObject(h.get(), left);
    }
  }
  // What did not go in time is ended as before, with its whole tree.
  for (uint32_t pid : appWindowPids()) runTaskkill(pid);
  long bp = browserPid();
  if (bp >= 1) {
    win::Handle h(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(bp)));
    // An exited process can still be opened while platform::start holds its handle; a zero wait
    // that times out means it is still running.
    if (h && WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT) runTaskkill(static_cast<uint32_t>(bp));
  }
}

}  // namespace browser
