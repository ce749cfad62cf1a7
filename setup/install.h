#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/http.h"

// Installing this program for the current user, and removing it again.
namespace setup {

inline constexpr const char* kShortcutName = "Corvalin.lnk";
inline constexpr const char* kShortcutDescription = "Corvalin Personal Ops Grove";
inline constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Deskloom";

// The running executable is the one in the install directory.
bool isInstalled();

// The program in the install directory ("Corvalin.exe"; "corvalin" on POSIX).
std::string programPath();

// Copies the program into the install directory, makes the shortcuts and the
// uninstall entry. Empty on success, else the error text.
std::string doInstall(bool desktop, bool startMenu);

// The installed copy names its own version in the uninstall entry, so the
// list of installed programs follows an update. Nothing when this copy is
// not the registered one.
void refreshEntryVersion();

// Who asks for the uninstall: the host itself (its browser is ended first) or
// the command line (a running host is asked to quit first).
enum class Caller { Host, CommandLine };
// Stashes the data in the legacy home, then removes shortcuts and entry and
// (for the installed copy) the program after this process has ended.
// `beforeRemoval` runs last before the removal starts: the removal waits only
// a few seconds for this process to end, so nothing may keep it up afterwards.
std::string doUninstall(Caller caller, const std::function<void()>& beforeRemoval = {});

// Asks a host on the port to quit (POST /api/quit?sys=1, 2 s); with `wait`,
// until the port is free (bounded), so its files are released.
void quitRunningHost(bool wait);

// POST /api/install: starts this executable with "--install".
void apiInstall(const http::Request& req, http::Response& res);
// POST /api/uninstall: uninstalls, replies, then stops the host.
void apiUninstall(const http::Request& req, http::Response& res);

// ---- Carrying a copy's data into the installation ----

// What a copy run from elsewhere (a download folder) keeps beside itself and
// the installed copy should not start without: the browser profile (the
// page's data), the snapshots and their state. The settings travel as the
// loaded record, which the install saves.
const std::vector<std::string>& carriedNames();
// `dir` holds any of them.
bool holdsData(const std::string& dir);
// The first difference between two trees (a file missing, extra or not
// byte-identical), empty when they are the same.
std::string treeDifference(const std::string& a, const std::string& b);
// Copies each entry `to` lacks, checks the copy against the original and
// only then gives it its name; the original stays. Entries `to` already
// holds are left alone and named in `skipped`. Empty on success.
std::string carryData(const std::string& from, const std::string& to, std::vector<std::string>& skipped);
// Whether the installer offers to carry `from`'s data into an installation:
// it holds some and is neither the legacy home (a reinstall brings that back
// by itself) nor the install directory.
bool offerCarry(const std::string& from);
// After a successful install from the window: the running host is asked to
// quit (and, when data is carried, waited for, so its files are whole), the
// data carried, then the installed copy started. The message for the user
// when the data could not be brought along, else empty.
std::string finishInstall(const std::string& carryFrom);

// ---- Path rules (portable, for tests) ----

// A path split into its root ("C:", "\\server\share", "/"; empty when
// relative) and its elements, "." and ".." resolved. `windows`: both
// separators, drive letters and UNC shares.
struct SplitPath {
  std::string root;
  std::vector<std::string> parts;
};
SplitPath splitPath(std::string_view path, bool windows);

// Why `dir` may not hold an installation, empty when it may: it must be
// absolute, not a drive root, not the profile folder or one of its known
// folders (`reserved`), and neither be, contain nor lie inside the legacy
// home (the uninstall moves the data there and removes the install folder).
std::string installDirProblem(const std::string& dir, const std::string& legacyHome,
                              const std::vector<std::string>& reserved, bool windows);

// ---- The uninstall script (portable, for tests) ----

// The names the installer, the updater and the host may leave in the install
// directory; the script removes only these, then the folder if it is empty.
const std::vector<std::string>& ownNames();

// The environment variable the script reads the folder from, exact UTF-16
// whatever the console's code page.
inline constexpr const char* kDirVariable = "CORVALIN_UNINSTALL_DIR";

// The script that removes the folder named in kDirVariable after this process
// has ended: three tries a few seconds apart, then it deletes itself. ASCII,
// lines ended by CR LF.
std::string uninstallScript();

// ---- Platform part ----

// The user's Desktop and Start-menu Programs folders, as the shell knows them
// (empty: that shortcut is not made on this platform).
std::string desktopFolder();
std::string programsFolder();
// The profile folder and its known folders: never an install directory.
std::vector<std::string> reservedFolders();
bool windowsPaths();

// A shortcut (or the platform's launcher entry) to `target`.
std::string createShortcut(const std::string& link, const std::string& target, const std::string& workDir,
                           const std::string& description);
// The name of the shortcut file in the two folders for this platform.
std::string shortcutFile(bool olderName);
// The uninstall entry with its values; the first failure is returned.
std::string writeUninstallEntry(const std::string& installDir, const std::string& program, uint32_t sizeKiB);
void deleteUninstallEntry();
// DisplayVersion of an existing entry; an absent entry is not made.
std::string setEntryVersion(const std::string& version);
// After the copy: whatever the platform needs for a program file (POSIX: the
// executable bit).
void markProgram(const std::string& path);
// Removes the install directory's own names and then the folder, now (POSIX)
// or from a script that waits for this process to end (Windows).
std::string removeInstallDir(const std::string& dir);
// Starts the installed program, not waiting for it; a start error is ignored.
void startInstalled();
// Starts `exe` with "--install" and lets it take the foreground.
std::string startInstaller(const std::string& exe);

}  // namespace setup
