// What one watchdog poll's decision costs: it runs every 1.2 s for the life
// of the host, so it must stay far below what anyone could notice.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "browser/watchdog.h"

int main() {
  using namespace watchdog;
  Observation o;
  o.now = 1000 * kSecond;
  o.launchTime = o.now;
  o.form = mode::Form::Full;
  o.ourWindowInFront = true;
  State s;
  std::vector<Action> acts;
  acts.reserve(8);
  // A healthy window most of the time, with hangs, silences and gaps between.
  auto shape = [&](int i) {
    o.now += kPoll;
    int phase = i % 200;
    o.window = phase < 150 || phase > 160;
    o.hung = phase > 100 && phase < 112;
    o.lastMetrics = phase > 120 && phase < 135 ? o.lastMetrics : o.now;
  };
  constexpr int kPolls = 200000;
  std::vector<double> us;
  for (int round = 0; round < 9; ++round) {
    auto t = std::chrono::steady_clock::now();
    for (int i = 0; i < kPolls; ++i) {
      shape(i);
      acts.clear();
      s = step(s, o, acts);
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count() / kPolls);
  }
  std::sort(us.begin(), us.end());
  std::printf("watchdog step: median %.3f us per poll, worst round %.3f us (target < 50 us)\n", us[us.size() / 2],
              us.back());
}
