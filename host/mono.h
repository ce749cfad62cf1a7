#pragma once
#include <chrono>
#include <cstdint>

// Nanoseconds on the monotonic clock: for every elapsed-time decision. A step
// of the wall clock (a time sync, a user's change) never moves it.
namespace mono {

inline int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace mono
