#include <nlohmann/json.hpp>

#include "host/appinfo.h"
#include "host/fs.h"
#include "host/home.h"

namespace home {

std::string appDataDir() {
  std::string v = fsx::env("XDG_CONFIG_HOME");
  return v.empty() ? fsx::join(fsx::env("HOME"), ".config") : v;
}

std::string localAppDataDir() {
  std::string v = fsx::env("XDG_DATA_HOME");
  return v.empty() ? fsx::join(fsx::join(fsx::env("HOME"), ".local"), "share") : v;
}

// The stand-in for the current user's uninstall entry: a JSON file with the
// entry's values, written by the installer. It lives apart from the legacy
// home, as the registry does on Windows, so a migration can empty that home.
std::string installLocation() {
  std::string text;
  std::string path = fsx::join(fsx::join(localAppDataDir(), "corvalin-uninstall"), std::string(app::kHomeName) + ".json");
  if (!fsx::readFile(path, text, 1 << 16)) return {};
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return {};
  auto it = j.find("InstallLocation");
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace home
