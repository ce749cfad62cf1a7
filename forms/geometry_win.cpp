#include <windows.h>

#include "forms/geometry.h"
#include "forms/geometry_win.h"
#include "host/win/scoped.h"

namespace geom {

namespace {

// Both calls arrived with Windows 10 (1703 and 1607); looked up rather than
// imported so an older system still starts, on the fallbacks below.
template <class F>
F user32(const char* name) {
  HMODULE m = GetModuleHandleW(L"user32.dll");
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

}  // namespace

int systemDpi() {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  using DpiForSystem = UINT(WINAPI*)();
  auto setContext = user32<SetContext>("SetProcessDpiAwarenessContext");
  // Awareness is set before the DPI is queried, since an unaware process is told 96 whatever the
  // real setting.
  if (!setContext || !setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) SetProcessDPIAware();
  auto dpiForSystem = user32<DpiForSystem>("GetDpiForSystem");
  UINT dpi = dpiForSystem ? dpiForSystem() : 0;
  if (dpi == 0) {
    win::WindowDC dc(nullptr);
    if (dc) dpi = static_cast<UINT>(GetDeviceCaps(dc.get(), LOGPIXELSX));
  }
  return dpi ? static_cast<int>(dpi) : 96;
}

}  // namespace geom

namespace geom {
WH screenWH() {
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  return {w ? w : 1920, h ? h : 1080};
}

Rect workArea() {
  RECT r{};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0) && r.right > r.left && r.bottom > r.top)
    return {r.left, r.top, r.right, r.bottom};
  WH s = screenWH();
  return {0, 0, s.w, s.h};
}

Rect normalRect(HWND w) {
  WINDOWPLACEMENT p{};
  // GetWindowPlacement fails unless length is filled in first.
  p.length = sizeof p;
  RECT r{};
  if (!GetWindowPlacement(w, &p)) {
    GetWindowRect(w, &r);
    return {r.left, r.top, r.right, r.bottom};
  }
  r = p.rcNormalPosition;
  Rect normal{r.left, r.top, r.right, r.bottom};
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  // A window that is on no monitor is matched to the primary one; if the lookup still fails, the
  // rectangle is returned without the work-area shift.
  if (!GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTOPRIMARY), &mi)) return normal;
  bool tool = (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
  return placementToScreen(normal, {mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom},
                           {mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom}, tool);
}
}  // namespace geom
