#pragma once
#include <cstdint>
#include <mutex>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The tray's decisions, apart from the windows that carry them out.
namespace tray {

struct MenuItem {
  int id;
  std::string text;
  bool grayed;
  bool checked = false;          // the form the windows are in now (a radio mark)
  bool separatorBefore = false;  // sets the exit apart from the forms
  bool operator==(const MenuItem&) const = default;
};
enum MenuId { kMenuFull = 1, kMenuBar = 2, kMenuBall = 3, kMenuHide = 4, kMenuQuit = 5 };
// The five items: the four forms, the current one marked, then the exit
// after a separator. "Hide" is grey, saying why, while hiding is not allowed.
std::vector<MenuItem> menuItems(const std::string& hotkeyLabel, bool allowClose, const std::string& currentForm);

// Where the menu learns the current form: app/ hands it in before the tray
// starts (the forms live above the tray). Empty until then.
void setMenuForm(std::function<std::string()> current);
std::string menuForm();
// Fills a popup menu (an HMENU) with the items. Windows only.
void fillMenu(void* menu, const std::vector<MenuItem>& items);

// The icon's tip as UTF-16, cut to 127 units (the field holds 128 with its
// terminator) without splitting a surrogate pair.
std::u16string tipText(const std::string& hotkeyLabel);

// The hotkey combinations in the order they are tried.
struct Combo {
  unsigned mods;  // MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4
  const char* label;
};
extern const Combo kCombos[3];
// Tries each combination with `tryRegister` until one succeeds; its index,
// -1 when all are taken.
int registerFirst(const std::function<bool(unsigned mods)>& tryRegister);

// From `reg query ... /s /v ExecutablePath` output: the key whose
// ExecutablePath names `exe` (letter case ignored); empty when none.
std::string promotedKey(std::string_view regOutput, std::string_view exe);

// One hotkey press toggles once. Dropped: a press while the toggle it started
// still runs; one that follows the previous press within 600 ms; and, where
// the system ignores MOD_NOREPEAT (Wine repeats about 15 times a second, and
// pauses for a second or more when the focus moves), any press before the
// hotkey's key was seen up after the last press that counted. The key is
// polled after each counted press; a key reported down for 5 s is taken as
// released, so a lost key-up costs at most that long.
class HotkeyGate {
 public:
  static constexpr int64_t kStuckMs = 5000;
  // A press at `nowMs` (monotonic): true when it starts a toggle.
  bool press(int64_t nowMs);
  void toggleDone();
  // One poll of the hotkey's key; true while it should be polled again.
  bool keyPolled(bool down, int64_t nowMs);

 private:
  std::mutex lock_;
  bool running_ = false, held_ = false;
  int64_t last_ = INT64_MIN / 2, counted_ = 0;
};

}  // namespace tray
