/*
 * Starts programs through CreateProcessW, either leaving them to run or collecting their output.
 * The start overload that takes StartOptions does the launching; the shorter one fills in the
 * options for it, and startDetached and runHidden build on the two. runHidden gives the child a
 * pipe and a job, drains the pipe by polling, waits for the process with the time that is left and
 * then terminates the job. It has to close its own write end right after the start, or the end of
 * the stream would never show.
 */
#include "host/process_win.h"

#include <algorithm>

#include "host/fs.h"
#include "host/process.h"
#include "host/win/wstr.h"

namespace proc {

win::Handle start(const std::string& exe, const std::vector<std::string>& args, bool hidden, std::string& err,
                  DWORD* pid) {
  StartOptions opts;
  opts.hidden = hidden;
  return start(exe, args, opts, err, pid);
}

win::Handle start(const std::string& exe, const std::vector<std::string>& args, const StartOptions& opts,
                  std::string& err, DWORD* pid) {
  std::wstring app = win::wide(exe);
  std::wstring cmd = win::wide(quoteCommandLine(exe, args));
  std::wstring dir = win::wide(opts.workDir);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (opts.job) flags |= CREATE_SUSPENDED;
  if (opts.hidden) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    flags |= CREATE_NO_WINDOW;
  }
  // Only the output handle is handed down, not every inheritable handle.
  LPPROC_THREAD_ATTRIBUTE_LIST attrs = nullptr;
  std::string attrBuf;
  STARTUPINFOEXW six{};
  if (opts.output) {
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = opts.output;
    si.hStdError = opts.output;
    SIZE_T size = 0;
    // This call only asks for the size of the list and is expected to fail.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attrBuf.resize(size);
    attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &size)) attrs = nullptr;
    HANDLE inherit = opts.output;
    if (attrs) UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherit, sizeof inherit, nullptr, nullptr);
    six.StartupInfo = si;
    six.StartupInfo.cb = sizeof six;
    six.lpAttributeList = attrs;
    if (attrs) flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION pi{};
  STARTUPINFOW* info = attrs ? &six.StartupInfo : &si;
  // The application name is passed separately, so a space in the path cannot make Windows try a
  // shorter one. The command line goes in as a mutable buffer because CreateProcessW may write to
  // it.
  BOOL ok = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, opts.output ? TRUE : FALSE, flags, nullptr,
                           dir.empty() ? nullptr : dir.c_str(), info, &pi);
  // Saved at once, since the clean-up that follows may change the last error.
  DWORD code = ok ? 0 : GetLastError();
  if (attrs) DeleteProcThreadAttributeList(attrs);
  if (!ok) {
    SetLastError(code);
    err = "start " + exe + ": " + win::errorText(GetLastError());
    return {};
  }
  win::Handle thread(pi.hThread);
  win::Handle process(pi.hProcess);
  if (opts.job) {
    // Started suspended so that nothing it starts can escape the job.
    if (!AssignProcessToJobObject(opts.job, process.get())) {
      // The message is built first, while the last error is still that of the failed assignment.
      // The process is still suspended here and would otherwise stay behind, never resumed.
      err = "start " + exe + ": " + win::errorText(GetLastError());
      TerminateProcess(process.get(), 1);
      return {};
    }
    ResumeThread(thread.get());
  }
  if (pid) *pid = pi.dwProcessId;
  return process;
}

long startDetached(const std::string& exe, const std::vector<std::string>& args, std::string& err,
                   std::function<void(long pid)>) {
  DWORD pid = 0;
  win::Handle process = start(exe, args, false, err, &pid);
  return process ? static_cast<long>(pid) : 0;
}

std::string runHidden(const std::string& exe, const std::vector<std::string>& args, int timeoutMs,
                      std::string& output, size_t maxOutput) {
  output.clear();
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  // Closing the job ends the program and everything it started, however
  // this call is left.
  win::Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return "CreateJobObject: " + win::errorText(GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  win::Handle readEnd, writeEnd;
  if (!CreatePipe(readEnd.put(), writeEnd.put(), &sa, 0)) return "CreatePipe: " + win::errorText(GetLastError());
  // Both ends were created inheritable, but the child needs only the write end.
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  StartOptions opts;
  opts.hidden = true;
  opts.output = writeEnd.get();
  opts.job = job.get();
  std::string err;
  win::Handle process = start(exe, args, opts, err);
  writeEnd.reset();  // the child holds the only write end now: end of stream when it ends
  if (!process) return err;
  // The pipe is drained as it fills, never by a read that could block past
  // the deadline: a program that left a child holding its output must not
  // hold this call.
  bool ended = false, timedOut = false;
  char buf[4096];
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &avail, nullptr)) break;  // every writer closed it
    if (avail > 0) {
      DWORD n = 0;
      if (!ReadFile(readEnd.get(), buf, std::min<DWORD>(avail, sizeof buf), &n, nullptr) || n == 0) break;
      // Bytes beyond maxOutput are read and dropped: with a limit of 10 and 8 already kept, a read
      // of 5 adds 2.
      output.append(buf, std::min<size_t>(n, maxOutput - output.size()));
      continue;
    }
    if (GetTickCount64() >= deadline) {
      timedOut = true;
      break;
    }
    Sleep(10);
  }
  if (!timedOut) {
    ULONGLONG now = GetTickCount64();
    // The comparison keeps the unsigned difference from wrapping once the deadline has passed. The
    // wait is then 0, which only tests whether the process has ended.
    DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    ended = WaitForSingleObject(process.get(), left) == WAIT_OBJECT_0;
    timedOut = !ended;
  }
  // This runs after a normal end too, for the sake of children that outlived the program. A
  // process that has already exited keeps its own exit code, which is read below.
  TerminateJobObject(job.get(), 1);
  if (timedOut) {
    // Termination is only requested above and completes on its own, so the process gets up to five
    // seconds to be gone.
    WaitForSingleObject(process.get(), 5000);
    return "time-out after " + std::to_string(timeoutMs) + " ms";
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  if (code != 0) return "exit code " + std::to_string(code);
  return {};
}

std::string systemFolder() {
  std::string root = fsx::env("SystemRoot");
  return fsx::join(root.empty() ? "C:\\Windows" : root, "System32");
}

}  // namespace proc
