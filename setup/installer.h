#pragma once

// The installer window: install folder, shortcut choices, 安装 and 取消.
namespace setup {
// Runs the window until it is closed or an install succeeded (then prints
// the installed line). Returns when the window's loop has ended.
void runInstallerGUI();
}  // namespace setup
