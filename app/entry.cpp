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
#include "setup/install.h"
#include "setup/installer.h"
#include "setup/updater.h"

namespace app {

namespace {

// The saved install directory, unless the command line named one. Returns the
// data directory the settings were found in, before the install directory
// takes its place.
std::string settleInstallDir(bool fromFlag) {
  home::loadConfigHome(placement::adoptLoaded);
  std::string found = dataDir();
  if (std::string dir = config::snapshot().installDir; !dir.empty() && !fromFlag) setInstallDir(dir);
  setDataDir(paths().installDir);
  return found;
}

int install(const std::vector<std::string>& args) {
  bool desktop = flags::flagValue(args, "--desktop") != "0";
  bool startMenu = flags::flagValue(args, "--startmenu") != "0";
  std::string dir = flags::flagValue(args, "--dir");
  if (!dir.empty()) setInstallDir(fsx::clean(dir));
  std::string dataFrom = settleInstallDir(!dir.empty());
  if (!flags::has(args, "--silent")) {
    setup::runInstallerGUI(dataFrom);
    return 0;
  }
  if (std::string err = setup::doInstall(desktop, startMenu); !err.empty()) {
    console::err("安装失败: " + err);
    return 1;
  }
  console::out("已安装到: " + setup::programPath());
  return 0;
}

// From the list of installed programs there is no console: unless silent, the
// user is asked first and told the outcome in a window.
int uninstall(bool silent) {
  settleInstallDir(false);
  const std::string kept = home::legacyHome();
  if (!silent && !setup::confirmUninstall(kept)) {
    console::err("卸载失败: 已取消");
    return 1;
  }
  const std::string done = "已卸载（工作数据暂存在 " + kept + " ，重装后自动迁回）";
  auto said = [&] {
    console::out(done);
    if (!silent) setup::tellUninstall("Corvalin 已卸载。\n工作数据暂存在 " + kept + " ，重新安装后自动迁回。", false);
  };
  if (std::string err = setup::doUninstall(setup::Caller::CommandLine, said); !err.empty()) {
    console::err("卸载失败: " + err);
    if (!silent) setup::tellUninstall("卸载失败: " + err, true);
    return 1;
  }
  return 0;
}

// The program the user names, without a checksum; used from the next start.
int update(const std::string& source) {
  settleInstallDir(false);
  std::string version;
  if (std::string err = setup::applyUpdate(source, "", false, version); !err.empty()) {
    console::err("升级失败: " + err);
    return 1;
  }
  console::out("已升级到 v" + version + "，重新打开 " + kProductName + " 即可。");
  return 0;
}

}  // namespace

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
      return install(args);
    case flags::Action::Uninstall:
      return uninstall(flags::has(args, "--silent"));
    case flags::Action::Update:
      return update(flags::flagValue(args, "--update"));
    case flags::Action::Host:
      break;
  }
  home::migrateHome();
  config::loadConfig(placement::adoptLoaded);
  if (std::string dir = config::snapshot().installDir; !dir.empty()) setInstallDir(dir);
  setup::refreshEntryVersion();
  bool window = !flags::has(args, "--no-window");
  backup::loadBackupState();
  return run(window);
}

}  // namespace app
