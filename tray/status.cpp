#include "tray/status.h"

#include <atomic>
#include <mutex>

namespace tray {

namespace {
std::atomic<bool> gIcon{false};
std::atomic<bool> gHotkey{false};
std::mutex gLabelLock;
std::string gLabel = "Alt+Space";
}  // namespace

bool iconAdded() { return gIcon.load(); }
bool hotkeyRegistered() { return gHotkey.load(); }

std::string hotkeyLabel() {
  std::lock_guard<std::mutex> lock(gLabelLock);
  return gLabel;
}

bool windowExists() { return static_cast<bool>(hooks().postMenu); }

void setIconAdded(bool on) { gIcon = on; }

void setHotkey(bool registered, const std::string& label) {
  gHotkey = registered;
  if (!label.empty()) {
    std::lock_guard<std::mutex> lock(gLabelLock);
    gLabel = label;
  }
}

Hooks& hooks() {
  static Hooks h;
  return h;
}

void applyHotkeySetting(bool on) {
  if (hooks().setHotkey) hooks().setHotkey(on);
}

bool openMenu() { return hooks().postMenu && hooks().postMenu(); }

}  // namespace tray
