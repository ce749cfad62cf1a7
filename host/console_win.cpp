#include <windows.h>

#include <string>

#include "host/console.h"
#include "host/win/wstr.h"

namespace console {

// Bytes as UTF-8 to a pipe or file; a real console gets UTF-16 so Chinese
// text shows whatever its code page.
// A GUI program started from a console gets no standard handles: the
// console of the process that started it is written to instead. Opened once,
// kept for the life of the process.
static HANDLE parentConsole() {
  static HANDLE con = [] {
    // Fails when a console is attached already (Wine attaches one); then
    // that one is used. Without any console, CONOUT$ does not open.
    AttachConsole(ATTACH_PARENT_PROCESS);
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }();
  return con;
}

static void write(DWORD which, std::string_view line) {
  HANDLE h = GetStdHandle(which);
  if (!h || h == INVALID_HANDLE_VALUE) h = parentConsole();
  if (!h || h == INVALID_HANDLE_VALUE) return;
  std::string s(line);
  s += '\n';
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    std::wstring w = win::wide(s);
    DWORD n = 0;
    WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &n, nullptr);
    return;
  }
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    DWORD n = 0;
    if (!WriteFile(h, p, static_cast<DWORD>(left), &n, nullptr) || n == 0) return;
    p += n;
    left -= n;
  }
}

void out(std::string_view line) { write(STD_OUTPUT_HANDLE, line); }
void err(std::string_view line) { write(STD_ERROR_HANDLE, line); }

}  // namespace console
