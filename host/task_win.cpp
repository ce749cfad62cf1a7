#include <windows.h>

#include <memory>

#include "host/task.h"
#include "host/win/scoped.h"

namespace task {

namespace {

DWORD WINAPI runTask(LPVOID p) noexcept {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
  (*fn)();
  return 0;
}

}  // namespace

bool detached(std::function<void()> fn) {
  auto box = std::make_unique<std::function<void()>>(std::move(fn));
  win::Handle h(CreateThread(nullptr, 0, runTask, box.get(), 0, nullptr));
  if (!h) return false;
  box.release();  // the thread owns it now
  return true;
}

}  // namespace task
