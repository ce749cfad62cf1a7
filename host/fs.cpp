#include "host/fs.h"

#include <vector>

namespace fsx {

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/' && out.back() != sep()) out += sep();
  out += name;
  return out;
}

static bool isSep(char c) { return c == '/' || c == sep(); }

std::string dirName(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !isSep(path[i - 1])) --i;
  if (i == 0) return ".";
  size_t end = i - 1;
  while (end > 0 && isSep(path[end - 1])) --end;
  if (end == 0) return std::string(1, path[0]);
  // "C:\x" keeps its drive root.
  if (end == 2 && path[1] == ':') return std::string(path.substr(0, 3));
  return std::string(path.substr(0, end));
}

std::string baseName(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && isSep(path[i - 1])) --i;
  size_t j = i;
  while (j > 0 && !isSep(path[j - 1])) --j;
  return std::string(path.substr(j, i - j));
}

std::string clean(std::string_view path) {
  if (path.empty()) return ".";
  std::string prefix;
  size_t pos = 0;
  if (path.size() >= 2 && path[1] == ':') {  // drive letter
    prefix = std::string(path.substr(0, 2));
    pos = 2;
  } else if (path.size() >= 2 && isSep(path[0]) && isSep(path[1]) && sep() == '\\') {
    prefix = "\\\\";  // UNC share
    pos = 2;
  }
  bool rooted = pos < path.size() && isSep(path[pos]);
  std::vector<std::string_view> parts;
  while (pos < path.size()) {
    while (pos < path.size() && isSep(path[pos])) ++pos;
    size_t start = pos;
    while (pos < path.size() && !isSep(path[pos])) ++pos;
    std::string_view el = path.substr(start, pos - start);
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;
    }
    parts.push_back(el);
  }
  std::string out = prefix;
  if (rooted && prefix != "\\\\") out += sep();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep();
    out += parts[i];
  }
  if (out.empty()) return ".";
  return out;
}

}  // namespace fsx
