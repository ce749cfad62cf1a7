#pragma once

namespace setup {
// The running executable is the one in the install directory.
bool isInstalled();
}  // namespace setup
