#include "browser/watchdog.h"

namespace watchdog {

// The POSIX build has no native browser window to watch.
void watchWindow() {}

}  // namespace watchdog
