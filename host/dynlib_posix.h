#pragma once
#include <dlfcn.h>

#include <initializer_list>
#include <mutex>
#include <vector>

// A shared library opened at first use rather than at start, so a feature used
// rarely (cloud copies, the password key) costs no memory until it is used.
class DynLib {
 public:
  // The names are copied: a braced list's array ends with the statement that made it.
  explicit DynLib(std::initializer_list<const char*> sonames) : names_(sonames) {}
  // Null when no candidate loads.
  void* handle() {
    std::call_once(once_, [this] {
      for (const char* n : names_)
        if ((h_ = dlopen(n, RTLD_NOW | RTLD_LOCAL))) break;
    });
    return h_;
  }
  // The symbol as a pointer of type F, or null.
  template <class F>
  F sym(const char* name) {
    void* h = handle();
    return h ? reinterpret_cast<F>(dlsym(h, name)) : nullptr;
  }

 private:
  std::vector<const char*> names_;
  std::once_flag once_;
  void* h_ = nullptr;
};
