/*
 * Sends each result line to stdout or stderr and flushes it, so a capturing caller gets it at
 * once.
 */
#include <cstdio>
#include <string>

#include "host/console.h"

namespace console {

static void write(FILE* f, std::string_view line) {
  std::string s(line);
  s += '\n';
  std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}

void out(std::string_view line) { write(stdout, line); }
void err(std::string_view line) { write(stderr, line); }

}  // namespace console
