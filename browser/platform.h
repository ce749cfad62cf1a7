#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "forms/mode.h"

// What launching needs from each system; the order of the steps is shared.
namespace browser::platform {

bool displayAvailable();
bool profileLocked(const std::string& profile);
std::string findBrowser();
// Switches a system needs beyond the 11.
void extraSwitches(std::vector<std::string>& args);
// The form whose rectangle the browser is launched with.
mode::Form launchForm(mode::Form form);
// Starts the browser without waiting; its pid, 0 with `err` set.
long start(const std::string& exe, const std::vector<std::string>& args, std::string& err);

}  // namespace browser::platform
