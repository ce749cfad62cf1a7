#include "app/entry.h"

#include "app/flags.h"
#include "app/run.h"
#include "backup/snapshots.h"
#include "forms/geometry.h"
#include "forms/placement.h"
#include "host/appinfo.h"
#include "host/config.h"
#include "host/console.h"
#include "host/fs.h"
#include "host/home.h"

namespace app {

int entry(const std::vector<std::string>& args) {
  Paths p;
  p.exePath = fsx::exePath();
  p.installDir = fsx::join(home::localAppDataDir(), kHomeName);
  p.dataDir = home::homeFor(fsx::dirName(p.exePath));
  setPaths(p);
  geom::initDPI();

  switch (flags::dispatch(args)) {
    case flags::Action::Help:
      console::out(flags::helpText());
      return 0;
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
  config::loadConfig(placement::adoptLoaded);
  if (std::string dir = config::snapshot().installDir; !dir.empty()) setInstallDir(dir);
  bool window = !flags::has(args, "--no-window");
  backup::loadBackupState();
  return run(window);
}

}  // namespace app
