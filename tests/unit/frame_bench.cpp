// How long the quick bar's frame takes to draw on the CPU: it is drawn again
// on every colour change, so it must stay well inside a frame's time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "forms/framepaint.h"

int main() {
  const colors::Frame c{{0x0D, 0x14, 0x24}, {0x2A, 0x36, 0x4A}, {0x0A, 0x11, 0x20}, {0x17, 0x23, 0x3D}};
  struct Size {
    int w, h;
    double scale;
  };
  for (Size s : {Size{780, 480, 1.0}, Size{1170, 720, 1.5}, Size{1560, 960, 2.0}}) {
    std::vector<double> ms;
    framepaint::Pixels p;
    for (int i = 0; i < 40; ++i) {
      auto t = std::chrono::steady_clock::now();
      framepaint::frameRender(framepaint::frameKey(s.w, s.h, 0, c, true, s.scale), p);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("frameRender %dx%d at %.1f: median %.2f ms, worst %.2f ms (target < 4 ms at 1170x720)\n", s.w, s.h,
                s.scale, ms[ms.size() / 2], ms.back());
  }
}
