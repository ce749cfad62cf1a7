#include <system_error>
#include <thread>

#include "host/task.h"

namespace task {

bool detached(std::function<void()> fn) {
  try {
    std::thread(std::move(fn)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace task
