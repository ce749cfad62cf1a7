#include "setup/install.h"

#include "host/appinfo.h"
#include "host/fs.h"
#include "host/home.h"

namespace setup {

bool isInstalled() {
  const app::Paths p = app::paths();
  // "corvalin" is the name of the Linux build of the same program.
  for (const char* name : {"Corvalin.exe", "Deskloom.exe", "corvalin"}) {
    if (home::samePath(p.exePath, fsx::join(p.installDir, name))) return true;
  }
  return false;
}

}  // namespace setup
