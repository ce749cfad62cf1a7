#pragma once
#include <exception>
#include <string>
#include <utility>

#include "host/task.h"

// The panic guard: an unexpected failure inside a guarded task writes
// "PANIC <name>: <what>\n<stack>" to host.log and ends only that task.
namespace guard {

// The stack of the most recent throw on this thread, where one was captured,
// else the stack of the caller.
std::string stackTrace();

// Writes the failure line for the exception being handled.
void report(const char* name, std::exception_ptr e);

template <class F>
void run(const char* name, F&& f) noexcept {
  try {
    std::forward<F>(f)();
  } catch (...) {
    report(name, std::current_exception());
  }
}

// A detached task under the guard. False when no thread could be had.
template <class F>
bool go(const char* name, F&& f) {
  return task::detached([name, fn = std::forward<F>(f)]() mutable { run(name, fn); });
}

// Platform part: frames of the current stack, one per line.
std::string captureStack(int skip);
// Remembered at throw time (see the __cxa_throw wrapper).
void rememberThrowStack();
std::string takeThrowStack();

}  // namespace guard
