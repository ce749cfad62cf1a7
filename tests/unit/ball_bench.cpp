// How long the ball's pixels take to draw on the CPU: they are drawn again at
// every show and every palette change, nothing cached.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tray/ball_render.h"

int main() {
  for (double scale : {1.0, 1.5}) {
    const int s = tray::ballSize(scale);
    for (bool light : {false, true}) {
      std::vector<double> ms;
      size_t sink = 0;
      for (int i = 0; i < 101; ++i) {
        auto t = std::chrono::steady_clock::now();
        sink += tray::renderBall(s, scale, light).size();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
      }
      std::sort(ms.begin(), ms.end());
      std::printf("renderBall %dpx %s: median %.3f ms, worst %.3f ms (%zu bytes a draw)\n", s, light ? "light" : "dark",
                  ms[ms.size() / 2], ms.back(), sink / ms.size());
    }
  }
}
