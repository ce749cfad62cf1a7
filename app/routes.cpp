#include "app/routes.h"

#include "backup/api.h"
#include "forms/metrics.h"
#include "forms/mode.h"
#include "service/desktop.h"
#include "setup/install.h"

namespace app {

routes::Table routeTable() {
  // Not built yet: answered by "/", as every unknown path is (404).
  const server::Handler notYet = routes::apiIndex;
  return {
      // The page and who serves it.
      {"/", routes::apiIndex},
      {"/api/ping", routes::apiPing},
      {"/api/host", apiHost},
      {"/api/config", apiConfig},
      {"/api/quit", routes::apiQuit},
      // The window forms.
      {"/api/focus", mode::apiFocus},
      {"/api/mode", mode::apiMode},
      {"/api/menu", mode::apiMenu},
      {"/api/win/metrics", metrics::apiWinMetrics},
      {"/api/win/move", metrics::apiWinMove},
      // Desktop actions.
      {"/api/open", shell::apiOpen},
      {"/api/reveal", shell::apiReveal},
      // Backups.
      {"/api/backup/state", backup::apiBackupState},
      {"/api/backup/config", backup::apiBackupConfig},
      {"/api/backup/push", backup::apiBackupPush},
      {"/api/backup/pull", backup::apiBackupPull},
      {"/api/backup/delete", backup::apiBackupDelete},
      {"/api/backup/test", backup::apiBackupTest},
      // Install, uninstall and update.
      {"/api/install", setup::apiInstall},
      {"/api/uninstall", setup::apiUninstall},
      {"/api/update/check", notYet},
      {"/api/update/apply", notYet},
  };
}

}  // namespace app
