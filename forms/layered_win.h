#pragma once
#include <windows.h>

#include "forms/framepaint.h"
#include "forms/geometry.h"

// A drawn pixel buffer as a bitmap selected into a memory context, and the
// push of it onto a layered window.
namespace layered {

class Bitmap {
 public:
  Bitmap() = default;
  // A top-down 32-bit section holding the buffer's pixels; empty on failure.
  explicit Bitmap(const framepaint::Pixels& p);
  ~Bitmap() { reset(); }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  Bitmap(Bitmap&& o) noexcept { *this = std::move(o); }
  Bitmap& operator=(Bitmap&& o) noexcept;
  explicit operator bool() const { return dc_ != nullptr; }
  HDC dc() const { return dc_; }
  void reset();

 private:
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// UpdateLayeredWindow at r with per-pixel alpha and the given constant alpha.
bool push(HWND w, const Bitmap& b, const geom::Rect& r, int alpha = 255);

// Registers a plain class (arrow cursor, no brush) and creates a popup with
// the extended style; 0 on failure.
HWND createPopup(const wchar_t* cls, WNDPROC proc, DWORD exStyle);

}  // namespace layered
