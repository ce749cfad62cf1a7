/*
 * Runs passes on a timed background task, or as a short burst on the caller's own thread. Guard
 * and its task share a Channel: stop() sets closed and wakes the task, which then leaves its wait
 * at once instead of sleeping out the period.
 */
#include "forms/keeper.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/guard.h"

namespace keeper {

struct Guard::Channel {
  std::mutex m;
  std::condition_variable cv;
  bool closed = false;
};

void Guard::start(const char* name, std::chrono::milliseconds period, std::function<void()> pass) {
  if (channel_) return;
  auto ch = channel_ = std::make_shared<Channel>();
  // The task holds its own share of the channel, which therefore outlives the Guard's pointer when
  // stop() drops it.
  guard::go(name, [ch, period, pass = std::move(pass)] {
    for (;;) {
      {
        std::unique_lock<std::mutex> l(ch->m);
        if (ch->cv.wait_for(l, period, [&] { return ch->closed; })) return;
      }
      // Called with the mutex released, so stop() can close the channel during a pass.
      pass();
    }
  });
}

void Guard::stop() {
  std::shared_ptr<Channel> ch = std::move(channel_);
  channel_.reset();
  if (!ch) return;
  std::lock_guard<std::mutex> l(ch->m);
  ch->closed = true;
  ch->cv.notify_all();
}

void OnePass::waitIdle() const {
  for (int i = 0; i < 200 && busy_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void burst(const std::function<bool()>& still, const std::function<void()>& pass) {
  for (int i = 0; i < 24; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!still()) return;
    pass();
  }
}

}  // namespace keeper
