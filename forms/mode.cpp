#include "forms/mode.h"

#include <mutex>

namespace mode {

namespace {
std::mutex gCurLock;
std::string gCur;
}  // namespace

std::string getCur() {
  std::lock_guard<std::mutex> lock(gCurLock);
  return gCur;
}

void setCur(const std::string& m) {
  std::lock_guard<std::mutex> lock(gCurLock);
  gCur = m;
}

}  // namespace mode
