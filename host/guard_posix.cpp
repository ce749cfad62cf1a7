/*
 * Renders the calling thread's stack as text through backtrace, reading at most 64 frames and
 * dropping the innermost ones named by skip.
 */
#include <execinfo.h>

#include <cstdlib>

#include "host/guard.h"

namespace guard {

std::string captureStack(int skip) {
  void* frames[64];
  int n = backtrace(frames, 64);
  char** names = backtrace_symbols(frames, n);
  std::string out;
  for (int i = skip; i < n; ++i) {
    out += "  ";
    out += names ? names[i] : "?";
    out += '\n';
  }
  std::free(names);
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace guard
