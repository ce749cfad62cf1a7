#include <windows.h>

#include <cstdio>

#include "host/guard.h"
#include "host/win/wstr.h"

namespace guard {

// Module and offset per frame: the build carries no PDB, so addresses are
// resolved later with addr2line against the unstripped build.
std::string captureStack(int skip) {
  void* frames[62];
  USHORT n = RtlCaptureStackBackTrace(static_cast<DWORD>(skip), 62, frames, nullptr);
  std::string out;
  for (USHORT i = 0; i < n; ++i) {
    HMODULE mod = nullptr;
    std::string name = "?";
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(frames[i]), &mod)) {
      wchar_t path[MAX_PATH];
      DWORD len = GetModuleFileNameW(mod, path, MAX_PATH);
      std::wstring_view p(path, len);
      size_t slash = p.find_last_of(L"\\/");
      name = win::utf8(slash == std::wstring_view::npos ? p : p.substr(slash + 1));
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "+0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[i]) - reinterpret_cast<uintptr_t>(mod)));
    out += "  " + name + buf + "\n";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace guard
