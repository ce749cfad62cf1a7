#include "host/flags.h"

#include <cstdio>

namespace flags {

std::string flagValue(const std::vector<std::string>& args, std::string_view name) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == name) {
      if (i + 1 < args.size()) return args[i + 1];
      continue;
    }
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=')
      return a.substr(name.size() + 1);
  }
  return {};
}

bool has(const std::vector<std::string>& args, std::string_view name) {
  for (const auto& a : args)
    if (a == name) return true;
  return false;
}

Action dispatch(const std::vector<std::string>& args) {
  if (has(args, "--probe")) return Action::Probe;
  if (has(args, "--version")) return Action::Version;
  if (has(args, "--install")) return Action::Install;
  if (has(args, "--uninstall")) return Action::Uninstall;
  if (!flagValue(args, "--update").empty()) return Action::Update;
  return Action::Host;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string probeLine(std::string_view appId, std::string_view version) {
  return "{\"app\":" + quote(appId) + ",\"version\":" + quote(version) + "}";
}

}  // namespace flags
