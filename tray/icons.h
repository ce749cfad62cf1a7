#pragma once
#include <cstdint>
#include <vector>

// The application's emblem and the icon images made from it.
namespace tray {

// Whether a point of the 24×24 design grid lies on the mark: a hexagonal
// ring two units wide around a four-pointed star.
bool markGlyph(double u, double v);

// An n×n 32-bit icon image as CreateIconFromResourceEx takes it (no file
// header): BITMAPINFOHEADER, bottom-up premultiplied BGRA, an all-zero mask.
std::vector<uint8_t> markDIB(int n);

// A one-image .ico file holding markDIB(32); the image starts at byte 22.
std::vector<uint8_t> trayICO();

}  // namespace tray
