#include "host/app.h"

#include <mutex>

#include "backup/snapshots.h"
#include "forms/geometry.h"
#include "host/config.h"
#include "host/console.h"
#include "host/flags.h"
#include "host/fs.h"
#include "host/home.h"
#include "host/log.h"
#include "service/run.h"

namespace app {

namespace {
Paths gPaths;
std::mutex gPathsLock;
}  // namespace

bool noWindow = false;

Paths& paths() { return gPaths; }

std::string dataDir() {
  std::lock_guard<std::mutex> lock(gPathsLock);
  return gPaths.dataDir;
}

void setDataDir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(gPathsLock);
  gPaths.dataDir = dir;
}

int entry(const std::vector<std::string>& args) {
  gPaths.exePath = fsx::exePath();
  gPaths.installDir = fsx::join(home::localAppDataDir(), kHomeName);
  gPaths.dataDir = home::homeFor(fsx::dirName(gPaths.exePath));
  geom::initDPI();

  switch (flags::dispatch(args)) {
    case flags::Action::Probe:
      console::out(flags::probeLine(kAppId, kVersion));
      return 0;
    case flags::Action::Version:
      console::out(kVersion);
      return 0;
    case flags::Action::Install:
      console::err("安装失败: 此版本尚不能安装");
      return 1;
    case flags::Action::Uninstall:
      console::err("卸载失败: 此版本尚不能卸载");
      return 1;
    case flags::Action::Update:
      console::err("升级失败: 此版本尚不能升级");
      return 1;
    case flags::Action::Host:
      break;
  }
  home::migrateHome();
  config::loadConfig();
  if (std::string dir = config::snapshot().installDir; !dir.empty()) gPaths.installDir = dir;
  noWindow = flags::has(args, "--no-window");
  backup::loadBackupState();
  return service::run();
}

}  // namespace app
