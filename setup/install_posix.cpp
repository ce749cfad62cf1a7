/*
 * Does the file-based half of installing and removing the program on POSIX. The launcher entry and
 * the uninstall entry are both plain text files below the local application data folder, each
 * written through fsx::writeAtomic after its parent folder has been made. The functions share no
 * variables: entryPath() is what ties writing, updating and deleting the uninstall entry to one
 * file. Failures come back as error text, with an empty string for success, and removal deletes
 * the known file names directly instead of handing them to a script.
 */
#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "host/appinfo.h"
#include "host/fs.h"
#include "host/home.h"
#include "host/process.h"
#include "setup/install.h"

// The POSIX stand-ins: a launcher entry in the XDG applications folder for
// the Start-menu shortcut (no desktop shortcut), a JSON file for the
// uninstall entry, and the install folder removed at once (a running program
// may be deleted here).
namespace setup {

namespace {
// The writer, the version update and the delete all take the path from here, so they cannot drift
// apart. Changing it would leave entries of existing installations unfound.
std::string entryPath() {
  return fsx::join(fsx::join(home::localAppDataDir(), "corvalin-uninstall"), std::string(app::kHomeName) + ".json");
}

// The Exec key's quoting: inside double quotes ", `, $ and \ take a
// backslash; then the desktop-file string escape doubles every backslash.
std::string execQuoted(const std::string& path) {
  // First pass, for the quoted argument. A percent sign is doubled because a single one starts a
  // field code in Exec: "50%" becomes "50%%".
  std::string q = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    if (c == '%') q += '%';
    q += c;
  }
  q += '"';
  // Second pass, over the finished first one, so the backslashes it added are doubled as well: a$b
  // is a\$b after the first pass and a\\$b here. Swapping the passes would give a different
  // result.
  std::string out;
  for (char c : q) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A desktop-file value: no line breaks.
std::string oneLine(std::string s) {
  // A line break would end the value, and the rest would be read as a line of its own in the
  // entry.
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}
}  // namespace

bool windowsPaths() { return false; }
std::string desktopFolder() { return {}; }
std::string programsFolder() { return fsx::join(home::localAppDataDir(), "applications"); }
std::string shortcutFile(bool olderName) { return olderName ? std::string() : "corvalin.desktop"; }

std::vector<std::string> reservedFolders() {
  std::string h = fsx::env("HOME");
  std::vector<std::string> out = {h, home::appDataDir(), home::localAppDataDir(), "/usr", "/etc", "/tmp", "/var"};
  for (const char* sub : {"Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos", ".local", ".config"})
    out.push_back(fsx::join(h, sub));
  return out;
}

std::string createShortcut(const std::string& link, const std::string& target, const std::string& workDir,
                           const std::string& description) {
  // The applications folder may not exist yet for this user, and the write needs it.
  if (std::string err = fsx::mkdirAll(fsx::dirName(link)); !err.empty()) return err;
  std::string text = "[Desktop Entry]\nType=Application\nName=" + std::string(app::kProductName) +
                     "\nComment=" + oneLine(description) + "\nExec=" + execQuoted(target) +
                     "\nPath=" + oneLine(workDir) + "\nIcon=" + oneLine(target) + "\nTerminal=false\n";
  return fsx::writeAtomic(link, text);
}

std::string writeUninstallEntry(const std::string& installDir, const std::string& program, uint32_t sizeKiB) {
  // The keys carry the same names as the registry values on Windows; ordered_json keeps them in
  // the order given here.
  nlohmann::ordered_json j = {
      {"DisplayName", "Corvalin 个人桌面工作台"},
      {"DisplayVersion", app::kVersion},
      {"Publisher", "Corvalin"},
      {"InstallLocation", installDir},
      {"DisplayIcon", program + ",0"},
      {"UninstallString", "\"" + program + "\" --uninstall"},
      {"QuietUninstallString", "\"" + program + "\" --uninstall --silent"},
      {"NoModify", 1},
      {"NoRepair", 1},
      {"EstimatedSize", sizeKiB},
  };
  std::string path = entryPath();
  if (std::string err = fsx::mkdirAll(fsx::dirName(path)); !err.empty()) return err;
  return fsx::writeAtomic(path, j.dump(2));
}

void deleteUninstallEntry() { fsx::removeFile(entryPath()); }

std::string setEntryVersion(const std::string& version) {
  std::string path = entryPath(), text;
  if (!fsx::readFile(path, text)) return "no entry";
  // With exceptions turned off, malformed text gives a discarded value instead of a throw. That is
  // not an object, so the check below catches it along with valid JSON of another kind, such as an
  // array.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!j.is_object()) return "entry is not JSON";
  // Only this key changes; the others are written back as they were read.
  j["DisplayVersion"] = version;
  return fsx::writeAtomic(path, j.dump(2));
}

void markProgram(const std::string& path) { ::chmod(path.c_str(), 0755); }

std::string removeInstallDir(const std::string& dir) {
  namespace stdfs = std::filesystem;
  std::vector<std::string> names = {"corvalin", "corvalin.old", "corvalin.new", "corvalin.tmp*"};
  // Adds the shared names except those beginning with "Corvalin" or "Deskloom"; the lower-case
  // program names are listed above.
  for (const std::string& n : ownNames())
    if (n.rfind("Corvalin", 0) != 0 && n.rfind("Deskloom", 0) != 0) names.push_back(n);
  std::vector<std::string> doomed;
  std::error_code ec;
  // Matches are collected first and deleted after the loop, because deleting during the walk
  // leaves it unspecified what the iterator still reports. A folder that cannot be opened sets ec,
  // and the loop does not run.
  for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code kind;
    // Subfolders are left alone even when their name matches.
    if (it->is_directory(kind)) continue;
    for (const std::string& n : names) {
      // A trailing * means a prefix match: "corvalin.tmp*" takes "corvalin.tmp12" but not
      // "corvalin.old". Other names must match exactly.
      if (n.back() == '*' ? name.rfind(n.substr(0, n.size() - 1), 0) == 0 : name == n) {
        doomed.push_back(it->path().string());
        break;
      }
    }
  }
  for (const std::string& f : doomed) fsx::removeFile(f);
  fsx::removeEmptyDir(dir);
  return {};
}

void startInstalled() {
  std::string err;
  proc::startDetached(programPath(), {}, err);
}

std::string startInstaller(const std::string& exe) {
  std::string err;
  return proc::startDetached(exe, {"--install"}, err) ? std::string() : err;
}

}  // namespace setup
