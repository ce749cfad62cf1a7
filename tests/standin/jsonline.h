#pragma once
#include <windows.h>

#include <string>

// UTF-16 to UTF-8, and as a JSON string, for the lines stand-ins print.
inline std::string utf8(const wchar_t* s) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}

inline std::string json(const wchar_t* s) {
  std::string out = "\"";
  for (char c : utf8(s)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
