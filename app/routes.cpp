#include "app/routes.h"

#include "apps/index.h"
#include "backup/api.h"
#include "forms/metrics.h"
#include "forms/mode.h"
#include "service/desktop.h"
#include "setup/install.h"
#include "setup/updater.h"
#include "store/api.h"
#include "tray/clipboard.h"

namespace app {

routes::Table routeTable() {
  // Not built yet: answered by "/", as every unknown path is (404).
  const server::Handler notYet = routes::apiIndex;
  using routes::kNoBody, routes::kSmallJSON;
  // Routes that change something take POST only, as the page sends them.
  const routes::Rules read{false, kNoBody}, change{true, kNoBody}, changeJSON{true, kSmallJSON};
  return {
      // The page and who serves it.
      {"/", routes::apiIndex, read},
      {"/api/ping", routes::apiPing, read},
      {"/api/host", apiHost, read},
      {"/api/config", apiConfig, changeJSON},
      {"/api/quit", routes::apiQuit, change},
      // The window forms.
      {"/api/focus", mode::apiFocus, change},
      {"/api/mode", mode::apiMode, {false, kSmallJSON}},
      {"/api/menu", mode::apiMenu, change},
      {"/api/win/metrics", metrics::apiWinMetrics, changeJSON},
      {"/api/win/move", metrics::apiWinMove, changeJSON},
      // Desktop actions.
      {"/api/open", shell::apiOpen, changeJSON},
      {"/api/reveal", shell::apiReveal, change},
      // Clipboard history (kept on this computer only).
      {"/api/clip/list", clip::apiClipList, read},
      {"/api/clip/delete", clip::apiClipDelete, changeJSON},
      {"/api/clip/pin", clip::apiClipPin, changeJSON},
      {"/api/clip/clear", clip::apiClipClear, change},
      {"/api/clip/put", clip::apiClipPut, changeJSON},
      // The data home: read with GET, saved with POST.
      {"/api/store", store::apiStore, {false, store::kSaveLimit}},
      {"/api/store/rev", store::apiStoreRev, read},
      // Programs of the index, and only those.
      {"/api/apps", apps::apiApps, read},
      {"/api/apps/icon", apps::apiAppsIcon, read},
      {"/api/apps/launch", apps::apiAppsLaunch, changeJSON},
      {"/api/apps/open", apps::apiOpenPath, changeJSON},
      // Backups.
      {"/api/backup/state", backup::apiBackupState, read},
      {"/api/backup/config", backup::apiBackupConfig, {true, backup::kConfigLimit}},
      {"/api/backup/push", backup::apiBackupPush, {true, backup::kPushLimit}},
      {"/api/backup/pull", backup::apiBackupPull, read},
      {"/api/backup/delete", backup::apiBackupDelete, {true, backup::kDeleteLimit}},
      {"/api/backup/test", backup::apiBackupTest, change},
      {"/api/backup/origin", backup::apiBackupOrigin, read},
      // Install, uninstall and update.
      {"/api/install", setup::apiInstall, change},
      {"/api/uninstall", setup::apiUninstall, change},
      {"/api/update/check", setup::apiUpdateCheck, read},
      {"/api/update/apply", setup::apiUpdateApply, changeJSON},
  };
}

}  // namespace app
