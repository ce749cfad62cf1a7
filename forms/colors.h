#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// The four frame colours the page reports (its quick bar's top, edge, side
// and surface), guarded by the frame lock.
namespace colors {

struct RGB {
  uint8_t r, g, b;
  bool operator==(const RGB&) const = default;
};

// "#rrggbb" after trimming white space; anything else is not a colour.
std::optional<RGB> parseHexColor(std::string_view s);

struct Frame {
  RGB top{0x0D, 0x14, 0x24};
  RGB edge{0x2A, 0x36, 0x4A};
  RGB side{0x0A, 0x11, 0x20};
  RGB surface{0x17, 0x23, 0x3D};
  bool operator==(const Frame&) const = default;
};

// Each string that parses replaces its colour; when any did, the colour
// report time becomes now. Returns whether any parsed.
bool setFrameColors(std::string_view top, std::string_view edge, std::string_view side, std::string_view surface);
Frame frame();
// 0x00BBGGRR, as DWM wants it.
uint32_t frameEdgeBGR();
// Unix nanoseconds of the last accepted report; 0 until then.
int64_t reportTime();

}  // namespace colors
