#pragma once
#include <string>

// The installer window: install folder, shortcut choices, 安装 and 取消.
namespace setup {
// Runs the window until it is closed or an install succeeded (then prints
// the installed line). Returns when the window's loop has ended. When
// `dataFrom` (this copy's data directory) holds data, the window offers to
// bring it along, ticked.
void runInstallerGUI(const std::string& dataFrom);

// Before an uninstall that is not silent: true when the user agrees. The
// question names the folder the data is kept in.
bool confirmUninstall(const std::string& dataKeptIn);
// After it: the outcome, in a window the user closes.
void tellUninstall(const std::string& text, bool failed);
}  // namespace setup
