/*
 * Copies drawn pixels into a GDI bitmap and hands it to a layered window, which takes its
 * position, size and contents from that one call. createPopup makes the window hidden at 10×10,
 * and its exStyle must include WS_EX_LAYERED for push to work.
 */
#include "forms/layered_win.h"

#include <cstring>
#include <utility>

#include "host/win/scoped.h"

namespace layered {

Bitmap::Bitmap(const framepaint::Pixels& p) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = p.w;
  bi.bmiHeader.biHeight = -p.h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  win::WindowDC screen(nullptr);
  if (!screen) return;
  void* bits = nullptr;
  bmp_ = CreateDIBSection(screen.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp_ || !bits) {
    reset();
    return;
  }
  // The section has room for w × h pixels, so px must not hold more than that.
  std::memcpy(bits, p.px.data(), p.px.size() * sizeof(uint32_t));
  dc_ = CreateCompatibleDC(screen.get());
  if (!dc_) {
    reset();
    return;
  }
  old_ = SelectObject(dc_, bmp_);
}

Bitmap& Bitmap::operator=(Bitmap&& o) noexcept {
  if (this != &o) {
    reset();
    dc_ = std::exchange(o.dc_, nullptr);
    bmp_ = std::exchange(o.bmp_, nullptr);
    old_ = std::exchange(o.old_, nullptr);
  }
  return *this;
}

void Bitmap::reset() {
  // A bitmap must not be deleted while it is selected, so the context gets its former one back
  // first.
  if (dc_ && old_) SelectObject(dc_, old_);
  if (dc_) DeleteDC(dc_);
  if (bmp_) DeleteObject(bmp_);
  dc_ = nullptr, bmp_ = nullptr, old_ = nullptr;
}

bool push(HWND w, const Bitmap& b, const geom::Rect& r, int alpha) {
  if (!w || !b) return false;
  win::WindowDC screen(nullptr);
  POINT at{r.left, r.top}, origin{0, 0};
  SIZE size{r.width(), r.height()};
  // AC_SRC_ALPHA expects colours already multiplied by their alpha; the constant alpha then fades
  // the whole window.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(alpha), AC_SRC_ALPHA};
  return UpdateLayeredWindow(w, screen.get(), &at, &size, b.dc(), &origin, 0, &blend, ULW_ALPHA) != FALSE;
}

HWND createPopup(const wchar_t* cls, WNDPROC proc, DWORD exStyle) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = cls;
  // A repeat call with the same class name fails here, and the window is then created from the
  // class and procedure registered first.
  RegisterClassExW(&wc);
  return CreateWindowExW(exStyle, cls, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
}

}  // namespace layered
