#include <windows.h>

#include "host/win/wstr.h"
#include "tray/menu.h"

namespace tray {

void fillMenu(void* menu, const std::vector<MenuItem>& items) {
  HMENU m = static_cast<HMENU>(menu);
  for (const MenuItem& it : items) {
    if (it.separatorBefore) AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m, MF_STRING | (it.grayed ? MF_GRAYED : 0), static_cast<UINT_PTR>(it.id), win::wide(it.text).c_str());
  }
  // A radio mark: one form at a time.
  for (const MenuItem& it : items)
    if (it.checked) CheckMenuRadioItem(m, kMenuFull, kMenuHide, static_cast<UINT>(it.id), MF_BYCOMMAND);
}

}  // namespace tray
