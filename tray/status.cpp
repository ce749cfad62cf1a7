/*
 * Keeps the tray's icon and hotkey state for other threads to read: two atomic flags and a label
 * behind a lock.
 */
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

void setIconAdded(bool on) { gIcon = on; }

void setHotkey(bool registered, const std::string& label) {
  gHotkey = registered;
  // An empty label updates the flag alone and keeps the previous label.
  if (!label.empty()) {
    std::lock_guard<std::mutex> lock(gLabelLock);
    gLabel = label;
  }
}

}  // namespace tray
