#pragma once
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

// `pass` every 25 ms for 0.6 s, ending early once `still()` is false.
void burst(const std::function<bool()>& still, const std::function<void()>& pass);

}  // namespace keeper
