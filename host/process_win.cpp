#include "host/process_win.h"

#include <memory>
#include <mutex>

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
  BOOL ok = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, opts.output ? TRUE : FALSE, flags, nullptr,
                           dir.empty() ? nullptr : dir.c_str(), info, &pi);
  DWORD code = ok ? 0 : GetLastError();
  if (attrs) DeleteProcThreadAttributeList(attrs);
  if (!ok) {
    SetLastError(code);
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

std::string runHidden(const std::string& exe, const std::vector<std::string>& args, int timeoutMs,
                      std::string& output) {
  output.clear();
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  win::Handle readEnd, writeEnd;
  if (!CreatePipe(readEnd.put(), writeEnd.put(), &sa, 0)) return "CreatePipe: " + win::errorText(GetLastError());
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  StartOptions opts;
  opts.hidden = true;
  opts.output = writeEnd.get();
  std::string err;
  win::Handle process = start(exe, args, opts, err);
  writeEnd.reset();  // the child holds the only write end now: end of stream when it ends
  if (!process) return err;
  // The pipe is read on another thread so a chatty program never blocks on a
  // full pipe while we wait for it. The state is shared: a thread stuck on a
  // pipe a grandchild still holds may outlive this call.
  struct State {
    win::Handle pipe;
    std::mutex lock;
    std::string text;
  };
  auto state = std::make_shared<State>();
  state->pipe = std::move(readEnd);
  auto* arg = new std::shared_ptr<State>(state);
  win::Handle thread(CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        std::unique_ptr<std::shared_ptr<State>> own(static_cast<std::shared_ptr<State>*>(p));
        State& st = **own;
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(st.pipe.get(), buf, sizeof buf, &n, nullptr) && n > 0) {
          std::lock_guard<std::mutex> g(st.lock);
          st.text.append(buf, n);
        }
        return 0;
      },
      arg, 0, nullptr));
  if (!thread) delete arg;
  std::string result;
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(timeoutMs)) == WAIT_TIMEOUT) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
    result = "time-out after " + std::to_string(timeoutMs) + " ms";
  } else {
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    if (code != 0) result = "exit code " + std::to_string(code);
  }
  // A grandchild may still hold the write end: stop reading after a moment.
  if (thread && WaitForSingleObject(thread.get(), 2000) == WAIT_TIMEOUT) {
    CancelSynchronousIo(thread.get());
    WaitForSingleObject(thread.get(), 1000);
  }
  std::lock_guard<std::mutex> g(state->lock);
  output = state->text;
  return result;
}

std::string systemFolder() {
  std::string root = fsx::env("SystemRoot");
  return fsx::join(root.empty() ? "C:\\Windows" : root, "System32");
}

}  // namespace proc
