#pragma once
#include <string>

// What this process is: the product's fixed names and the paths settled
// during start-up.
namespace app {

inline constexpr const char* kAppId = "deskloom";
// Defined once, so every answer (--probe, /api/host, the uninstall entry)
// reads the same bytes: a copy with its version patched says so everywhere.
extern const char* const kVersion;
inline constexpr const char* kExeName = "Corvalin.exe";
inline constexpr const char* kProductName = "Corvalin";
inline constexpr const char* kHomeName = "Deskloom";
inline constexpr const char* kPageTitle = "Corvalin · 个人工作台";

struct Paths {
  std::string exePath;     // absolute path of the running executable
  std::string installDir;  // where an installed copy lives
  std::string dataDir;     // config.json, host.log, backups, profile
};

// A copy of the paths, taken under their lock.
Paths paths();
// Replaces all three; start-up (and tests) only.
void setPaths(const Paths& p);
std::string dataDir();
void setDataDir(const std::string& dir);
void setInstallDir(const std::string& dir);

}  // namespace app
