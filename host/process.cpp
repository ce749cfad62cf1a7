#include "host/process.h"

namespace proc {

// The MSVC rules: backslashes are literal unless they precede a quote, where
// each pair becomes one; a quote is escaped with a backslash.
static void appendQuoted(std::string& out, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    out += arg;
    return;
  }
  out += '"';
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') out.append(slashes * 2 + 1, '\\');
    else out.append(slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  out += '"';
}

std::string quoteCommandLine(const std::string& exe, const std::vector<std::string>& args) {
  std::string out;
  appendQuoted(out, exe);
  for (const auto& a : args) {
    out += ' ';
    appendQuoted(out, a);
  }
  return out;
}

}  // namespace proc
