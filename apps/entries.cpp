#include <string_view>

#include "apps/index.h"
#include "host/digest.h"
#include "host/fs.h"
#include "host/text.h"

namespace apps {

std::string appId(const std::string& kind, const std::string& source) {
  std::string err;
  std::string hex = digest::sha256Hex(kind + "\n" + source, err);
  return hex.substr(0, 20);
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The escapes of a desktop entry's string values.
std::string unescapeValue(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) { out += v[i]; continue; }
    char c = v[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

bool truthy(const std::string& v) { return v == "true" || v == "1"; }

}  // namespace

bool parseDesktopEntry(const std::string& text, App& out) {
  bool inEntry = false;
  std::string name, nameZh, nameZhCN, exec, type, icon, keywords, keywordsZh, tryExec;
  bool hidden = false;
  size_t at = 0;
  while (at <= text.size()) {
    size_t nl = text.find('\n', at);
    std::string_view line = trim(std::string_view(text).substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? text.size() + 1 : nl + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') { inEntry = line == "[Desktop Entry]"; continue; }
    if (!inEntry) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(trim(line.substr(0, eq)));
    std::string value = unescapeValue(trim(line.substr(eq + 1)));
    if (key == "Name") name = value;
    else if (key == "Name[zh_CN]") nameZhCN = value;
    else if (key == "Name[zh]") nameZh = value;
    else if (key == "Exec") exec = value;
    else if (key == "Type") type = value;
    else if (key == "Icon") icon = value;
    else if (key == "Keywords") keywords = value;
    else if (key == "Keywords[zh_CN]") keywordsZh = value;
    else if (key == "NoDisplay" || key == "Hidden") hidden = hidden || truthy(value);
  }
  if (type != "Application" || hidden || exec.empty()) return false;
  std::string shown = !nameZhCN.empty() ? nameZhCN : !nameZh.empty() ? nameZh : name;
  if (shown.empty() || splitExec(exec).empty()) return false;
  out.name = shown;
  out.kind = "desktop";
  out.target = exec;
  out.icon = icon;
  out.keywords.clear();
  // The other name is a keyword: the English one finds a Chinese entry.
  if (!name.empty() && name != shown) out.keywords.push_back(name);
  for (const std::string* list : {&keywordsZh, &keywords}) {
    size_t from = 0;
    while (from < list->size()) {
      size_t semi = list->find(';', from);
      std::string k(trim(std::string_view(*list).substr(from, semi == std::string::npos ? std::string::npos : semi - from)));
      if (!k.empty() && out.keywords.size() < 16) out.keywords.push_back(k);
      if (semi == std::string::npos) break;
      from = semi + 1;
    }
  }
  return true;
}

std::vector<std::string> splitExec(const std::string& exec) {
  std::vector<std::string> args;
  std::string cur;
  bool have = false, quoted = false;
  auto flush = [&] {
    if (have) args.push_back(cur);
    cur.clear();
    have = false;
  };
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '"') { quoted = false; continue; }
      if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        cur += exec[++i];
        continue;
      }
      cur += c;
      continue;
    }
    if (c == '"') { quoted = true; have = true; continue; }
    if (c == ' ' || c == '\t') { flush(); continue; }
    if (c == '%' && i + 1 < exec.size()) {
      char f = exec[++i];
      if (f == '%') { cur += '%'; have = true; }
      // Field codes stand for files or addresses the launcher would pass: none here.
      continue;
    }
    cur += c;
    have = true;
  }
  if (quoted) return {};
  flush();
  return args;
}

bool pathShaped(const std::string& path) {
  if (path.empty() || path.size() > 32767) return false;
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/'))
    return path.find(':', 2) == std::string::npos;
  if (path.rfind("\\\\", 0) == 0) {
    // \\server\share at least; not \\?\ or \\.\ device paths.
    size_t sep = path.find_first_of("\\/", 2);
    return sep != std::string::npos && sep > 2 && sep + 1 < path.size() && path[2] != '?' && path[2] != '.';
  }
  // A path from the root of the current drive is not absolute on Windows.
  return path[0] == '/' && fsx::sep() == '/';
}

std::string urlFileTarget(const std::string& text) {
  bool inSection = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string_view line = trim(std::string_view(text).substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.front() == '[') { inSection = text::lower(line) == "[internetshortcut]"; continue; }
    if (!inSection || line.size() < 4 || text::lower(line.substr(0, 4)) != "url=") continue;
    std::string url(trim(line.substr(4)));
    std::string low = text::lower(url.substr(0, 8));
    if ((low.rfind("http://", 0) == 0 || low.rfind("https://", 0) == 0) && url.size() <= 2048 &&
        url.find_first_of(std::string(" \t\r\n\0", 5)) == std::string::npos)
      return url;
    return {};
  }
  return {};
}

}  // namespace apps
