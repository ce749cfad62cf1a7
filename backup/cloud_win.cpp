#include <windows.h>

#include "backup/cloud.h"
#include "host/win/wstr.h"

namespace backup {

// The full host name; the NetBIOS name (15 characters at most) where there is none.
std::string computerName() {
  wchar_t name[256] = {};
  DWORD len = 256;
  if (GetComputerNameExW(ComputerNameDnsHostname, name, &len) && len > 0) return win::utf8(std::wstring_view(name, len));
  len = 256;
  if (!GetComputerNameW(name, &len)) return {};
  return win::utf8(std::wstring_view(name, len));
}

}  // namespace backup
