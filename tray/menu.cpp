#include "tray/menu.h"

#include <algorithm>
#include <cctype>

#include "host/text.h"

namespace tray {

const Combo kCombos[3] = {{1, "Alt+Space"}, {1 | 2, "Ctrl+Alt+Space"}, {1 | 4, "Alt+Shift+Space"}};

std::vector<MenuItem> menuItems(const std::string& hotkeyLabel, bool allowClose, const std::string& currentForm) {
  std::vector<MenuItem> items = {{kMenuFull, "打开完整工作台", false},
                                 {kMenuBar, "快捷输入框 (" + hotkeyLabel + ")", false},
                                 {kMenuBall, "悬浮球", false},
                                 {kMenuHide, allowClose ? "隐藏到托盘" : "隐藏到托盘（需在设置中允许关闭悬浮球）", !allowClose},
                                 {kMenuQuit, "退出 Corvalin", false, false, true}};
  static const char* forms[] = {"full", "bar", "ball", "hidden"};
  for (int i = 0; i < 4; ++i) items[i].checked = currentForm == forms[i];
  return items;
}

namespace {
std::mutex gFormLock;  // leaf
std::function<std::string()> gForm;
}  // namespace

void setMenuForm(std::function<std::string()> current) {
  std::lock_guard<std::mutex> l(gFormLock);
  gForm = std::move(current);
}

std::string menuForm() {
  std::function<std::string()> f;
  {
    std::lock_guard<std::mutex> l(gFormLock);
    f = gForm;
  }
  return f ? f() : std::string();
}

namespace {
// UTF-8 (ours, so well formed) to UTF-16.
std::u16string utf16(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // The mask keeps the lead byte's payload: for 0xE4, extra is 2, the mask 0x0F and cp starts at
    // 4.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += 1 + extra;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}
}  // namespace

std::u16string tipText(const std::string& hotkeyLabel) {
  std::u16string t = utf16("Corvalin · 个人工作台（" + hotkeyLabel + " 呼出）");
  if (t.size() > 127) {
    t.resize(127);
    if (t.back() >= 0xD800 && t.back() <= 0xDBFF) t.pop_back();
  }
  return t;
}

int registerFirst(const std::function<bool(unsigned mods)>& tryRegister) {
  for (int i = 0; i < 3; ++i)
    if (tryRegister(kCombos[i].mods)) return i;
  return -1;
}

namespace {
std::string_view trim(std::string_view s) { return text::trimSpace(s); }
bool sameFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

// Remembers the latest key line, since the values listed under it belong to that key; a value seen
// before any key is ignored.
std::string promotedKey(std::string_view out, std::string_view exe) {
  std::string key;
  size_t pos = 0;
  // After the last line pos becomes out.size() + 1, which ends the loop; empty output gets one
  // pass with an empty line.
  while (pos <= out.size()) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string_view::npos) nl = out.size();
    std::string_view line = trim(out.substr(pos, nl - pos));
    pos = nl + 1;
    if (line.starts_with("HKEY_")) {
      key = std::string(line);
    } else if (line.starts_with("ExecutablePath")) {
      size_t at = line.find("REG_SZ");
      // Exactly two parts: a value holding "REG_SZ" itself is not trusted.
      if (at == std::string_view::npos || line.find("REG_SZ", at + 6) != std::string_view::npos) continue;
      if (!key.empty() && sameFolded(trim(line.substr(at + 6)), exe)) return key;
    }
  }
  return {};
}

bool HotkeyGate::press(int64_t nowMs) {
  std::lock_guard<std::mutex> l(lock_);
  // last_ starts far in the past, yet not so far that the subtraction overflows, so the first
  // press passes.
  bool repeat = held_ || nowMs - last_ < 600;
  // Updated for dropped presses too, so presses at 0, 500 and 1000 ms count once.
  last_ = nowMs;
  if (repeat || running_) return false;
  running_ = held_ = true;
  counted_ = nowMs;
  return true;
}

// Leaves held_ set: the key may still be down, and only keyPolled clears it.
void HotkeyGate::toggleDone() {
  std::lock_guard<std::mutex> l(lock_);
  running_ = false;
}

bool HotkeyGate::keyPolled(bool down, int64_t nowMs) {
  std::lock_guard<std::mutex> l(lock_);
  if (!held_) return false;
  // Measured from the counted press, so repeats do not extend it: a key still down at 4999 ms is
  // polled again, at 5000 ms it is released.
  if (down && nowMs - counted_ < kStuckMs) return true;
  held_ = false;
  return false;
}

}  // namespace tray
