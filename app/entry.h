#pragma once
#include <string>
#include <vector>

namespace app {

// The whole entry: start-up steps and flag dispatch. Returns the exit code for
// the flags that end the process; a host run ends the process itself.
int entry(const std::vector<std::string>& args);

}  // namespace app
