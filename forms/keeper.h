#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// What keeps a box holding the browser after an entry: a short burst of passes
// and a guard that runs until the box is let go.
namespace keeper {

// A pass every `period` on a task of its own until stop(). Started and stopped
// under the mode lock; stop() never waits for a running pass.
class Guard {
 public:
  void start(const char* name, std::chrono::milliseconds period, std::function<void()> pass);
  void stop();

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

// Admits one keeper pass at a time; leaving a box waits for the one running.
class OnePass {
 public:
  class Turn {
   public:
    explicit Turn(OnePass& p) : p_(p), held_(!p.busy_.exchange(true)) {}
    ~Turn() {
      if (held_) p_.busy_ = false;
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    explicit operator bool() const { return held_; }

   private:
    OnePass& p_;
    bool held_;
  };
  // At most 1 s: a pass stuck on a hung browser must not hold the leaving form.
  void waitIdle() const;

 private:
  std::atomic<bool> busy_{false};
};

// `pass` every 25 ms for 0.6 s, ending early once `still()` is false.
void burst(const std::function<bool()>& still, const std::function<void()>& pass);

}  // namespace keeper
