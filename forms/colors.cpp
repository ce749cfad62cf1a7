/*
 * Parses the page's colours and keeps the last valid value of each. setFrameColors writes all four
 * under one lock and frame copies them under the same lock, so no reader sees a report half
 * applied. The report time is a separate atomic, readable without that lock.
 */
#include "forms/colors.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "host/text.h"

namespace colors {

namespace {
std::mutex gFrameLock;
Frame gFrame;
std::atomic<int64_t> gReportTime{0};

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<RGB> parseHexColor(std::string_view s) {
  s = text::trimSpace(s);
  if (s.size() != 7 || s[0] != '#') return std::nullopt;
  uint8_t v[3];
  for (int i = 0; i < 3; ++i) {
    // Channel i has its digits at 1 + 2i and 2 + 2i, so "#2A364A" gives 42, 54 and 74.
    int hi = hex(s[1 + 2 * i]), lo = hex(s[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    v[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return RGB{v[0], v[1], v[2]};
}

bool setFrameColors(std::string_view top, std::string_view edge, std::string_view side, std::string_view surface) {
  bool any = false;
  {
    std::lock_guard<std::mutex> lock(gFrameLock);
    auto take = [&](std::string_view s, RGB& into) {
      if (auto c = parseHexColor(s)) {
        into = *c;
        any = true;
      }
    };
    take(top, gFrame.top);
    take(edge, gFrame.edge);
    take(side, gFrame.side);
    take(surface, gFrame.surface);
  }
  if (any) {
    gReportTime = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  }
  return any;
}

Frame frame() {
  std::lock_guard<std::mutex> lock(gFrameLock);
  return gFrame;
}

uint32_t frameEdgeBGR() {
  // frame takes the lock itself, so this must not be called with it held. Edge 2A 36 4A becomes
  // 0x004A362A.
  RGB e = frame().edge;
  return static_cast<uint32_t>(e.r) | (static_cast<uint32_t>(e.g) << 8) | (static_cast<uint32_t>(e.b) << 16);
}

int64_t reportTime() { return gReportTime.load(); }

}  // namespace colors
