#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "service/http.h"

// The programs the quick bar can start: the shell's applications, Start
// Menu and Desktop shortcuts on Windows, XDG desktop entries elsewhere. The
// index is built off the request path and only its own entries can be
// started, so no page script can name a path or a command line.
namespace apps {

struct App {
  std::string id;       // stable while its source stays where it is
  std::string name;     // as the shell shows it
  std::string kind;     // "shortcut", "url", "packaged", "desktop"
  std::string source;   // the .lnk / .url / .desktop file, or the AUMID
  std::string target;   // program, document or address it opens
  std::string args;     // arguments as the shortcut holds them (one string)
  std::string workdir;  // working folder, may be empty
  std::string icon;     // where its icon comes from (path[,index] or a name)
  std::vector<std::string> keywords;
};

// Bounds of one build: entries, and time after which the rest is left out.
inline constexpr size_t kMaxEntries = 5000;
inline constexpr std::chrono::milliseconds kBuildBudget{5000};
// An index older than this is rebuilt when the list is asked for.
inline constexpr std::chrono::seconds kMaxAge{60};

// Starts the first build and the change watch; returns at once.
void startIndex();

void apiApps(const http::Request& req, http::Response& res);
void apiAppsIcon(const http::Request& req, http::Response& res);
void apiAppsLaunch(const http::Request& req, http::Response& res);
// Opens a path the user typed into the quick bar, as the file manager would.
void apiOpenPath(const http::Request& req, http::Response& res);

// ---- portable pieces, tested on their own

// The id of an entry: a digest of its kind and source.
std::string appId(const std::string& kind, const std::string& source);

// A desktop entry's launchable fields; false when it is not one to list
// (not an Application, hidden, NoDisplay, no Exec or Name).
bool parseDesktopEntry(const std::string& text, App& out);
// Exec split as the desktop entry rules quote it, field codes (%f %U …)
// dropped and %% kept as %; empty when the quoting is broken.
std::vector<std::string> splitExec(const std::string& exec);
// The URL= of an Internet shortcut (.url) when it is http(s); else empty.
std::string urlFileTarget(const std::string& text);

// An absolute path (C:\…, C:/…, \\server\share…, and on POSIX /…) without
// control characters, of at most 32767 bytes.
bool pathShaped(const std::string& path);

// The generic icon served when an entry has none of its own.
const std::string& genericIconPNG();

// ---- the platform part

struct Scan {
  std::chrono::steady_clock::time_point deadline;
  size_t maxEntries = kMaxEntries;
  size_t skipped = 0;  // entries passed over: broken, unreadable, hidden or not programs
  bool cut = false;    // a bound was reached
};
std::vector<App> scanApps(Scan& scan);
// Calls `changed` (from a thread of its own) whenever a folder the scan
// reads changes; returns at once.
void watchApps(std::function<void()> changed);
// Starts the entry; empty on success, else why not.
std::string launchApp(const App& app);
// Opens an existing file or folder with its default program; empty on success.
std::string openPath(const std::string& path);
// The entry's icon as PNG at `px` pixels, or empty when it has none.
std::string appIconPNG(const App& app, int px);

}  // namespace apps
