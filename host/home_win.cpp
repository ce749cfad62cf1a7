/*
 * Finds the user's application-data folders from the environment and the installed copy's folder
 * from the registry.
 */
#include <windows.h>

#include "host/fs.h"
#include "host/home.h"
#include "host/win/scoped.h"
#include "host/win/wstr.h"

namespace home {

std::string appDataDir() { return fsx::env("APPDATA"); }
std::string localAppDataDir() { return fsx::env("LOCALAPPDATA"); }

std::string installLocation() {
  win::RegKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Deskloom", 0,
                    KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
    return {};
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key.get(), L"InstallLocation", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || size > 65536)
    return {};
  // The size is in bytes: 20 of them make 11 wide characters, the last a spare that stays zero.
  std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key.get(), L"InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) !=
      ERROR_SUCCESS)
    return {};
  // A registry string may be stored with or without its terminator, so the first null ends it.
  buf.resize(wcsnlen(buf.c_str(), buf.size()));
  return win::utf8(buf);
}

}  // namespace home
