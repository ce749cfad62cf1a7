#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "host/win/scoped.h"

// Starting programs, the Windows half: the one place that calls CreateProcessW.
namespace proc {

// Starts `exe` with `args` (quoted as proc::quoteCommandLine does) without
// waiting. `hidden`: no console and no shown window. The process handle, so
// the caller may wait for it or keep its pid from being reused; an empty
// handle with `err` set on failure.
win::Handle start(const std::string& exe, const std::vector<std::string>& args, bool hidden, std::string& err,
                  DWORD* pid = nullptr);

struct StartOptions {
  bool hidden = false;
  std::string workDir;     // empty: this process's
  HANDLE output = nullptr;  // inheritable handle for standard output and error
  HANDLE job = nullptr;     // placed in this job before its first instruction runs
};
win::Handle start(const std::string& exe, const std::vector<std::string>& args, const StartOptions& opts,
                  std::string& err, DWORD* pid = nullptr);

// The system's own programs: %SystemRoot%\System32 (C:\Windows\System32
// when the variable is unset).
std::string systemFolder();

}  // namespace proc
