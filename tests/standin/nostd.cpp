// Starts a program as a console's shell starts a GUI program on Windows: with
// no standard handles of its own, so what it prints reaches the console only
// if it attaches to it. `nostd <program> [args…]`; exits with its exit code.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring cmd;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmd += L' ';
    cmd += L'"';
    cmd += argv[i];
    cmd += L'"';
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;  // all three left null
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 3;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}
