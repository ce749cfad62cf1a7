#pragma once
#include <windows.h>

#include <string>
#include <string_view>

// UTF-8 inside, UTF-16 only at the Windows call site.
namespace win {

inline std::wstring wide(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

inline std::string utf8(std::wstring_view s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The message table text for an error code, in UTF-8, without the trailing
// line break: the system's, or that of `module` (a DLL with codes of its own);
// empty when there is none.
inline std::string messageText(DWORD code, HMODULE module = nullptr) {
  wchar_t* buf = nullptr;
  DWORD source = module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS, module, code, 0,
                           reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out;
  if (n && buf) out = utf8(std::wstring_view(buf, n));
  if (buf) LocalFree(buf);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return out;
}

// The system's message for an error code, or "error <code>".
inline std::string errorText(DWORD code) {
  std::string out = messageText(code);
  return out.empty() ? "error " + std::to_string(code) : out;
}

}  // namespace win
