#include <windows.h>

#include "host/process.h"
#include "host/win/scoped.h"
#include "host/win/wstr.h"

namespace proc {

long startDetached(const std::string& exe, const std::vector<std::string>& args, std::string& err,
                   std::function<void(long pid)>) {
  std::wstring cmd = win::wide(quoteCommandLine(exe, args));
  std::wstring app = win::wide(exe);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                      &si, &pi)) {
    err = "start " + exe + ": " + win::errorText(GetLastError());
    return 0;
  }
  win::Handle process(pi.hProcess), thread(pi.hThread);
  return static_cast<long>(pi.dwProcessId);
}

}  // namespace proc
