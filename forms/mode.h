#pragma once
#include <string>

// The current window form ("bar", "ball", "full", "hidden"), a leaf lock's
// worth of state read by routes, the tray and the watchdog.
namespace mode {
std::string getCur();
void setCur(const std::string& m);
}  // namespace mode
