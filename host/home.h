#pragma once
#include <functional>
#include <string>

#include "host/config.h"

// Where the data directory is, and moving data between the legacy home and
// an installed copy.
namespace home {

// The user's roaming and local application-data folders (APPDATA and
// LOCALAPPDATA; XDG_CONFIG_HOME and XDG_DATA_HOME on POSIX). Platform part.
std::string appDataDir();
std::string localAppDataDir();
// InstallLocation of the current user's uninstall entry; empty when absent.
// Platform part (the registry on Windows, a key file on POSIX).
std::string installLocation();

// appDataDir() joined with "Deskloom".
std::string legacyHome();
// `folder` when a file can be created there, else the legacy home.
std::string homeFor(const std::string& folder);

// The first of the executable's folder, the legacy home and the install
// directory that holds a config.json becomes the data directory; then the
// settings are loaded (see config::loadConfig for `adopt`).
void loadConfigHome(const std::function<void(config::Settings&)>& adopt);
// Brings the legacy home's data beside the installed executable when due.
void migrateHome();
// How an entry present on both sides is settled.
enum class Keep {
  // Migration: host.log appended, the target's config.json wins, other
  // entries left on both sides.
  Merge,
  // Uninstall: nothing may stay in `from`. The target's older entry is moved
  // aside under "<name>.<time>", then the source moved in; host.log appended.
  Both,
};
// Moves the five data entries; empty on success. Refuses `from` == `to`, where
// a move would delete what it meant to keep.
std::string moveEntries(const std::string& from, const std::string& to, Keep keep = Keep::Merge);
// Moves the data directory's entries to the legacy home (for uninstall), all
// of them or an error. A data directory that is the legacy home is already there.
std::string stashData();

// Paths equal after cleaning, without regard to letter case.
bool samePath(const std::string& a, const std::string& b);

}  // namespace home
