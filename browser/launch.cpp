#include "browser/launch.h"

#include "host/app.h"
#include "host/fs.h"
#include "service/routes.h"

namespace browser {

std::string pageAddress() { return "http://127.0.0.1:" + std::to_string(routes::kPort) + "/"; }

std::string profileDir() { return fsx::join(app::dataDir(), "profile"); }

static int div(int v, double s) { return static_cast<int>(v / s + 0.5); }

std::vector<std::string> launchArgs(const std::string& profile, int x, int y, int w, int h, double s) {
  return {
      "--app=" + pageAddress(),
      "--user-data-dir=" + profile,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-features=Translate,CalculateNativeWinOcclusion,IntensiveWakeUpThrottling,msSleepingTabs,TabDiscarding",
      "--disable-backgrounding-occluded-windows",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--default-background-color=FF0A1120",
      "--window-size=" + std::to_string(div(w, s)) + "," + std::to_string(div(h, s)),
      "--window-position=" + std::to_string(div(x, s)) + "," + std::to_string(div(y, s)),
  };
}

}  // namespace browser
