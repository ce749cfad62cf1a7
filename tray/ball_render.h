#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The floating ball's pixels: a disc with a coloured rim, the mark in its
// middle, in a light or dark palette that follows the page's surface colour.
namespace tray {

// 56 pixels at 96 dpi times the scale, rounded half up (56, 70, 84 at 1.0,
// 1.25, 1.5).
int ballSize(double scale);

// Light on a light surface (luminance 128 or more); dark otherwise and when
// the page reported no usable colour.
bool ballLight(const std::optional<std::array<uint8_t, 3>>& surfaceRGB);

// An s×s top-down image, 4 bytes a pixel, premultiplied B, G, R, A, as a
// layered window takes it. Empty when s is not in 1..512.
std::vector<uint8_t> renderBall(int s, double scale, bool light);

}  // namespace tray
