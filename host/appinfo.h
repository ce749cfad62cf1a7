#pragma once
#include <string>
#include <vector>

// Process-wide values fixed during start-up and read everywhere else.
namespace app {

inline constexpr const char* kAppId = "deskloom";
inline constexpr const char* kVersion = "1.9.0";
inline constexpr const char* kExeName = "Corvalin.exe";
inline constexpr const char* kProductName = "Corvalin";
inline constexpr const char* kHomeName = "Deskloom";
inline constexpr const char* kPageTitle = "Corvalin · 个人工作台";

struct Paths {
  std::string exePath;     // absolute path of the running executable
  std::string installDir;  // where an installed copy lives
  std::string dataDir;     // config.json, host.log, backups, profile
};

// Set by the entry before any other thread starts; read-only afterwards except
// for the documented start-up replacements.
Paths& paths();
std::string dataDir();
void setDataDir(const std::string& dir);

extern bool noWindow;

// The whole entry: start-up steps and flag dispatch. Returns the exit code for
// the flags that end the process; a host run ends the process itself.
int entry(const std::vector<std::string>& args);

}  // namespace app
