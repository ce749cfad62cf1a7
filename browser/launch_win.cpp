#include "browser/launch.h"
#include "host/log.h"

namespace browser {

// The Edge/Chrome host for Windows comes with the window forms; until then the
// service runs and the page is reached by its address.
bool launchBrowser(const std::string&) {
  logf("browser: launch not available in this build; the page is at %s", pageAddress().c_str());
  return false;
}

void killBrowser() {}

}  // namespace browser
