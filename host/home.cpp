#include "host/home.h"

#include <random>

#include "host/app.h"
#include "host/fs.h"

namespace home {

std::string legacyHome() { return fsx::join(fsx::env("APPDATA"), app::kHomeName); }

std::string homeFor(const std::string& folder) {
  std::random_device rd;
  std::string probe = fsx::join(folder, ".wprobe" + std::to_string(rd()));
  if (!fsx::createNew(probe)) return legacyHome();
  fsx::removeFile(probe);
  return folder;
}

}  // namespace home
