#include "app/flags.h"

#include <cstdio>

namespace flags {

std::string flagValue(const std::vector<std::string>& args, std::string_view name) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == name) {
      if (i + 1 < args.size()) return args[i + 1];
      continue;
    }
    // The size test comes first so that the character after the name exists. For --dir, the
    // argument --dir=work gives work, --directory=work fails on the e at index 5, and --dir= gives
    // an empty string.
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
  if (has(args, "--help")) return Action::Help;
  if (has(args, "--probe")) return Action::Probe;
  if (has(args, "--version")) return Action::Version;
  if (has(args, "--install")) return Action::Install;
  if (has(args, "--uninstall")) return Action::Uninstall;
  // flagValue() is asked instead of has() because it also sees the --update=source form. Without a
  // value the flag selects nothing and the host run follows.
  if (!flagValue(args, "--update").empty()) return Action::Update;
  return Action::Host;
}

std::string helpText() {
  return "用法 / Usage: Corvalin.exe [选项 / options]\n"
         "\n"
         "  (无选项 / none)        启动工作台 / start the workbench host\n"
         "  --no-window           启动本地服务但不打开浏览器 / serve without opening the browser\n"
         "  --probe               打印程序标识后退出 / print the identity record and exit\n"
         "  --version             打印版本后退出 / print the version and exit\n"
         "  --install             安装（显示安装窗口） / install (shows the installer window)\n"
         "    --silent            不显示窗口，打印结果 / no window, print the result\n"
         "    --dir <目录/folder>  安装目录 / install folder\n"
         "    --desktop 0         不建桌面快捷方式 / no desktop shortcut\n"
         "    --startmenu 0       不建开始菜单快捷方式 / no Start menu shortcut\n"
         "  --uninstall           卸载（工作数据移回旧目录） / uninstall (working data moves to the old home)\n"
         "    --silent            不询问、不显示窗口 / without asking, no window\n"
         "  --update <地址或路径>   从该来源升级 / update from that address or file\n"
         "  --help                显示本说明 / show this help";
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  // Unsigned, because where char is signed the bytes of UTF-8 text from 0x80 up would be negative
  // and be taken for control characters below 0x20. They are copied unchanged.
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
