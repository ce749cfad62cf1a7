#include "host/process_win.h"

#include "host/fs.h"
#include "host/process.h"
#include "host/win/wstr.h"

namespace proc {

win::Handle start(const std::string& exe, const std::vector<std::string>& args, bool hidden, std::string& err,
                  DWORD* pid) {
  std::wstring app = win::wide(exe);
  std::wstring cmd = win::wide(quoteCommandLine(exe, args));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (hidden) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    flags |= CREATE_NO_WINDOW;
  }
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi)) {
    err = "start " + exe + ": " + win::errorText(GetLastError());
    return {};
  }
  win::Handle thread(pi.hThread);
  if (pid) *pid = pi.dwProcessId;
  return win::Handle(pi.hProcess);
}

long startDetached(const std::string& exe, const std::vector<std::string>& args, std::string& err,
                   std::function<void(long pid)>) {
  DWORD pid = 0;
  win::Handle process = start(exe, args, false, err, &pid);
  return process ? static_cast<long>(pid) : 0;
}

std::string systemFolder() {
  std::string root = fsx::env("SystemRoot");
  return fsx::join(root.empty() ? "C:\\Windows" : root, "System32");
}

}  // namespace proc
