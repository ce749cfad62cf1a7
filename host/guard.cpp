#include "host/guard.h"

#include "host/log.h"

namespace guard {

namespace {
thread_local std::string tThrowStack;
thread_local bool tCapturing = false;
}  // namespace

void rememberThrowStack() {
  if (tCapturing) return;
  tCapturing = true;
  try {
    tThrowStack = captureStack(3);
  } catch (...) {
    tThrowStack.clear();
  }
  tCapturing = false;
}

std::string takeThrowStack() { return std::exchange(tThrowStack, std::string()); }

std::string stackTrace() {
  std::string s = takeThrowStack();
  return s.empty() ? captureStack(2) : s;
}

void report(const char* name, std::exception_ptr e) {
  std::string what = "unknown failure";
  try {
    if (e) std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (const char* s) {
    what = s ? s : "(null)";
  } catch (const std::string& s) {
    what = s;
  } catch (...) {
  }
  logLine("PANIC %s: %s\n%s", name, what.c_str(), stackTrace().c_str());
}

}  // namespace guard

// Every throw records its stack first, so the failure line shows where the
// failure happened rather than where it was caught.
extern "C" {
[[noreturn]] void __real___cxa_throw(void*, void*, void (*)(void*));
[[noreturn]] void __wrap___cxa_throw(void* obj, void* type, void (*dtor)(void*)) {
  guard::rememberThrowStack();
  __real___cxa_throw(obj, type, dtor);
}
}
