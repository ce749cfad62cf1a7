/*
 * Makes the process DPI-aware before reading the system DPI, since Windows tells an unaware
 * process 96 whatever the display uses, and reads the primary screen's size, falling back to
 * 1920×1080.
 */
#include <windows.h>

#include "forms/geometry.h"
#include "host/win/scoped.h"

namespace geom {

int systemDpi() {
  if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) SetProcessDPIAware();
  UINT dpi = GetDpiForSystem();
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
}  // namespace geom
