#include "setup/install.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "browser/launch.h"
#include "forms/placement.h"
#include "backup/snapshots.h"
#include "host/appinfo.h"
#include "host/config.h"
#include "host/fs.h"
#include "host/home.h"
#include "host/log.h"
#include "service/client.h"
#include "service/routes.h"
#include "service/socket.h"
#include "store/store.h"
#include "host/stop.h"

namespace setup {

// Compares the running executable with each accepted name in the install directory, so a copy
// still running as Deskloom.exe counts as installed.
bool isInstalled() {
  const app::Paths p = app::paths();
  // "corvalin" is the name of the Linux build of the same program.
  for (const char* name : {"Corvalin.exe", "Deskloom.exe", "corvalin"}) {
    if (home::samePath(p.exePath, fsx::join(p.installDir, name))) return true;
  }
  return false;
}

// ---- Path rules ----

namespace {

// On POSIX a backslash is an ordinary character in a file name, so it splits only Windows paths.
bool isSepFor(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool sameElement(const std::string& a, const std::string& b, bool windows) {
  return windows ? fsx::sameIgnoringCase(a, b) : a == b;
}

bool sameRoot(const std::string& a, const std::string& b, bool windows) {
  if (!windows) return a == b;
  std::string x = a, y = b;
  for (std::string* s : {&x, &y})
    for (char& c : *s)
      if (c == '/') c = '\\';
  return fsx::sameIgnoringCase(x, y);
}

// `inner` is `outer` or lies inside it.
bool within(const SplitPath& inner, const SplitPath& outer, bool windows) {
  // Compares whole elements, not text prefixes: C:\App2 is not inside C:\App, while C:\App\x is.
  // Equal paths count as within. A relative path has an empty root and is within nothing.
  if (inner.root.empty() || !sameRoot(inner.root, outer.root, windows)) return false;
  if (inner.parts.size() < outer.parts.size()) return false;
  for (size_t i = 0; i < outer.parts.size(); ++i)
    if (!sameElement(inner.parts[i], outer.parts[i], windows)) return false;
  return true;
}

}  // namespace

// Works on the text only and never asks the file system, so links are not followed. On Windows
// "C:\a\.\b\..\c" gives root "C:" and parts a, c. "C:foo" has no separator after the colon, so its
// root stays empty and it counts as relative.
SplitPath splitPath(std::string_view path, bool windows) {
  SplitPath out;
  size_t pos = 0;
  if (windows && path.size() >= 3 && asciiLetter(path[0]) && path[1] == ':' && isSepFor(path[2], true)) {
    out.root = std::string(path.substr(0, 2));
    pos = 3;
  } else if (windows && path.size() >= 2 && isSepFor(path[0], true) && isSepFor(path[1], true)) {
    // \\server\share is the root of a network path; both must be named.
    size_t s = 2, e = s;
    while (e < path.size() && !isSepFor(path[e], true)) ++e;
    size_t s2 = e < path.size() ? e + 1 : e, e2 = s2;
    while (e2 < path.size() && !isSepFor(path[e2], true)) ++e2;
    if (e > s && e2 > s2) {
      out.root = "\\\\" + std::string(path.substr(s, e - s)) + "\\" + std::string(path.substr(s2, e2 - s2));
      // For \\server\share\x the root is \\server\share and the scan goes on at the separator
      // before x.
      pos = e2;
    } else {
      pos = path.size();  // "\\" or "\\server" alone: not a usable path
    }
  } else if (!windows && !path.empty() && path[0] == '/') {
    out.root = "/";
    pos = 1;
  }
  while (pos < path.size()) {
    while (pos < path.size() && isSepFor(path[pos], windows)) ++pos;
    size_t start = pos;
    while (pos < path.size() && !isSepFor(path[pos], windows)) ++pos;
    std::string el(path.substr(start, pos - start));
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      // ".." removes the element before it. At the root there is nothing to remove and it is
      // dropped, so C:\..\a is C:\a; in a relative path a leading ".." is kept.
      if (!out.parts.empty() && out.parts.back() != "..") out.parts.pop_back();
      else if (out.root.empty()) out.parts.push_back(el);
      continue;
    }
    out.parts.push_back(el);
  }
  return out;
}

std::string installDirProblem(const std::string& dir, const std::string& legacyHome,
                              const std::vector<std::string>& reserved, bool windows) {
  SplitPath d = splitPath(dir, windows);
  // An empty root marks a relative or incomplete path. It has to be refused first, because the
  // comparisons below only work between rooted paths.
  if (d.root.empty())
    return windows ? "安装路径必须是完整路径（以盘符如 C:\\ 或 \\\\服务器\\共享 开头）: " + dir
                   : "安装路径必须是完整路径（以 / 开头）: " + dir;
  if (d.parts.empty()) return "不能安装到磁盘根目录，请选择或新建一个文件夹: " + dir;
  for (const std::string& r : reserved) {
    if (r.empty()) continue;
    SplitPath rp = splitPath(r, windows);
    if (rp.root.empty()) continue;
    // within plus an equal number of parts means the same folder. A folder below a reserved one is
    // allowed, which is what the message tells the user to make.
    if (within(d, rp, windows) && d.parts.size() == rp.parts.size())
      return "不能直接安装到用户目录或系统文件夹，请在其中新建一个文件夹: " + dir;
  }
  if (!legacyHome.empty()) {
    SplitPath l = splitPath(legacyHome, windows);
    // Checked both ways: the uninstall puts the data in the legacy home and then clears the
    // install folder, so neither may hold the other.
    if (within(d, l, windows) || within(l, d, windows))
      return "安装路径不能是工作数据暂存目录，也不能包含它或位于其中: " + legacyHome;
  }
  return {};
}

// ---- The uninstall script ----

const std::vector<std::string>& ownNames() {
  // The program under both names, the updater's companions, the install
  // copy's and the settings' temporary files, the data home's probe files.
  static const std::vector<std::string> names = {
      "Corvalin.exe",     "Corvalin.exe.old",    "Corvalin.exe.new",         "Corvalin.exe.tmp*",
      "Deskloom.exe",     "Deskloom.exe.old",    "Deskloom.exe.new",         "config.json.tmp*",
      "backup-state.json.tmp*", ".wprobe*",
  };
  return names;
}

std::string uninstallScript() {
  // The folder comes only through the environment and is read with delayed
  // expansion: cmd expands "%VAR%" and then any "%NAME%" inside its value
  // again (Wine's does), so a folder named "a%USERNAME%b" would become a
  // neighbour. "!VAR!" is taken as it stands.
  const std::string d = std::string("!") + kDirVariable + "!";
  std::string removal = "@del /f /q";
  for (const std::string& n : ownNames()) removal += " \"" + d + "\\" + n + "\"";
  // No /s: a folder that still holds anything of the user's stays.
  removal += " 2>nul & rd \"" + d + "\" 2>nul";
  std::string s;
  for (const std::string& line :
       {std::string("@setlocal EnableDelayedExpansion"),
        // Unset, the names would be taken from the drive's root.
        std::string("@if not defined ") + kDirVariable + " (del \"%~f0\" & exit /b)",
        std::string("@ping -n 4 127.0.0.1 >nul"), removal,
        std::string("@ping -n 4 127.0.0.1 >nul"), removal, std::string("@ping -n 8 127.0.0.1 >nul"), removal,
        std::string("@del \"%~f0\"")})
    s += line + "\r\n";
  return s;
}

// ---- Carrying a copy's data ----

const std::vector<std::string>& carriedNames() {
  // The store with its journal, and the cloud copy's passphrase and mark, travel with the rest.
  static const std::vector<std::string> names = {"profile", "backups", "backup-state.json", "data.db", "data.db-wal",
                                                 "data.db-shm", "cloud-key.json", "cloud-copy.json"};
  return names;
}

bool holdsData(const std::string& dir) {
  if (dir.empty()) return false;
  for (const std::string& n : carriedNames())
    if (fsx::exists(fsx::join(dir, n))) return true;
  return false;
}

std::string treeDifference(const std::string& a, const std::string& b) {
  namespace stdfs = std::filesystem;
  // Relative name → full path of every regular file (a lone file: "").
  auto files = [](const std::string& root, std::map<stdfs::path, stdfs::path>& out) -> std::string {
    stdfs::path top = fsx::nativePath(root);
    std::error_code ec;
    if (!stdfs::is_directory(top, ec)) {
      if (!stdfs::is_regular_file(top, ec)) return "缺少 " + root;
      out[stdfs::path()] = top;
      return {};
    }
    for (stdfs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      if (it->is_regular_file(kind)) out[it->path().lexically_relative(top)] = it->path();
    }
    return ec ? "无法读取 " + root : std::string();
  };
  auto said = [](const stdfs::path& p) {
    std::u8string u = p.generic_u8string();
    return std::string(u.begin(), u.end());
  };
  std::map<stdfs::path, stdfs::path> fa, fb;
  if (std::string err = files(a, fa); !err.empty()) return err;
  if (std::string err = files(b, fb); !err.empty()) return err;
  for (const auto& [name, path] : fa) {
    auto other = fb.find(name);
    if (other == fb.end()) return "缺少 " + said(name);
    std::string x, y;
    std::ifstream fx(path, std::ios::binary), fy(other->second, std::ios::binary);
    x.assign(std::istreambuf_iterator<char>(fx), {});
    y.assign(std::istreambuf_iterator<char>(fy), {});
    if (!fx.good() && !fx.eof()) return "无法读取 " + said(name);
    if (x != y) return "内容不同 " + said(name);
  }
  for (const auto& [name, path] : fb)
    if (!fa.count(name)) return "多出 " + said(name);
  return {};
}

std::string carryData(const std::string& from, const std::string& to, std::vector<std::string>& skipped) {
  if (from.empty() || home::samePath(from, to)) return {};
  if (std::string err = fsx::mkdirAll(to); !err.empty()) return err;
  for (const std::string& n : carriedNames()) {
    std::string src = fsx::join(from, n), dst = fsx::join(to, n);
    if (!fsx::exists(src)) continue;
    if (fsx::exists(dst)) {
      skipped.push_back(n);
      continue;
    }
    // Under another name until it is known whole.
    std::string part = dst + ".carrying";
    fsx::removeTree(part);
    std::string err = fsx::copyTree(src, part);
    if (err.empty()) err = treeDifference(src, part);
    if (err.empty()) err = fsx::rename(part, dst);
    if (!err.empty()) {
      fsx::removeTree(part);
      return n + ": " + err;
    }
  }
  logLine("data carried %s -> %s", from.c_str(), to.c_str());
  return {};
}

bool offerCarry(const std::string& from) {
  return holdsData(from) && !home::samePath(from, home::legacyHome()) &&
         !home::samePath(from, app::paths().installDir);
}

std::string finishInstall(const std::string& carryFrom) {
  const std::string to = app::paths().installDir;
  std::string said;
  if (!carryFrom.empty() && !home::samePath(carryFrom, to)) {
    quitRunningHost(true);
    std::vector<std::string> skipped;
    if (std::string err = carryData(carryFrom, to, skipped); !err.empty()) {
      logLine("data not carried: %s", err.c_str());
      said = "程序已安装，但数据没有带上（" + err + "）。原数据仍在 " + carryFrom;
    } else if (!skipped.empty()) {
      std::string names;
      for (const std::string& n : skipped) names += (names.empty() ? "" : "、") + n;
      said = "程序已安装。安装目录里已有的数据没有被覆盖：" + names + "。这份副本的数据仍在 " + carryFrom;
    }
  } else {
    quitRunningHost(false);
  }
  startInstalled();
  return said;
}

// ---- Install and uninstall ----

namespace {

const char* programName() { return windowsPaths() ? "Corvalin.exe" : "corvalin"; }

// Writes beside the target and renames over it, so a failed copy never leaves
// a cut program; a running program is first moved aside to ".old".
std::string copyProgram(const std::string& from, const std::string& to) {
  std::string bytes;
  if (!fsx::readFile(from, bytes)) return "读取程序失败: " + from;
  std::string err = fsx::writeAtomic(to, bytes);
  // The second try covers a target that could not be replaced in place, such as a running
  // executable. If that write fails too, the old file is renamed back so the name still leads to a
  // program.
  if (!err.empty() && fsx::exists(to)) {
    std::string old = to + ".old";
    fsx::removeFile(old);
    if (fsx::rename(to, old).empty()) {
      err = fsx::writeAtomic(to, bytes);
      if (!err.empty()) fsx::rename(old, to);
    }
  }
  if (err.empty()) markProgram(to);
  return err;
}

}  // namespace

void quitRunningHost(bool wait) {
  net::startup();  // a command-line run has not started sockets yet
  client::Reply r = client::request(routes::kPort, "POST", "/api/quit?sys=1", "application/json", "{}", 2000);
  // An error means no host answered the request, so there is nothing to wait for.
  if (!r.error.empty() || !wait) return;
  // A failed connect is taken as the port being free. 100 rounds of at most 200 ms connecting plus
  // 100 ms sleep bound the wait to about 30 seconds, after which the caller goes on regardless.
  for (int i = 0; i < 100; ++i) {
    std::string err;
    if (!net::connectLoopback(routes::kPort, 200, err)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The host ends its browser after the port closes; give the profile a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}

std::string programPath() { return fsx::join(app::paths().installDir, programName()); }

std::string doInstall(bool desktop, bool startMenu) {
  const app::Paths p = app::paths();
  const std::string dir = p.installDir;
  // Runs before the folder is created or the settings change, so a refused path leaves no trace.
  if (std::string why = installDirProblem(dir, home::legacyHome(), reservedFolders(), windowsPaths()); !why.empty())
    return why;
  const std::string program = fsx::join(dir, programName());
  if (std::string err = fsx::mkdirAll(dir); !err.empty()) return err;
  config::update([&](config::Settings& s) { s.installDir = dir; });

  // When started from the install directory the program is already in place and must not be copied
  // over itself.
  if (!home::samePath(p.exePath, program)) {
    if (std::string err = copyProgram(p.exePath, program); !err.empty()) return err;
  }
  if (windowsPaths()) {
    std::string older = fsx::join(dir, "Deskloom.exe");
    // Windows lets a running executable be renamed but not deleted, so if this process is
    // Deskloom.exe it is moved aside; otherwise the file can simply go.
    if (home::samePath(p.exePath, older)) {
      fsx::removeFile(older + ".old");
      fsx::rename(older, older + ".old");
    } else {
      fsx::removeFile(older);
    }
    fsx::removeFile(older + ".old");
    fsx::removeFile(older + ".new");
  }

  const std::string workDir = windowsPaths() ? fsx::env("USERPROFILE") : fsx::env("HOME");
  // Both choices are applied on every install: an option that is off removes a link left from
  // before, and a link under the older name goes in either case.
  for (auto [folder, on] : {std::pair{desktopFolder(), desktop}, std::pair{programsFolder(), startMenu}}) {
    if (folder.empty()) continue;
    if (std::string older = shortcutFile(true); !older.empty()) fsx::removeFile(fsx::join(folder, older));
    std::string link = fsx::join(folder, shortcutFile(false));
    if (!on) {
      fsx::removeFile(link);
      continue;
    }
    if (std::string err = createShortcut(link, program, workDir, kShortcutDescription); !err.empty())
      return "创建快捷方式失败: " + err;
  }

  // The size is whole KiB rounded down, so 5000000 bytes give 4882. If the program cannot be read
  // back, 0 is recorded and the install continues.
  uint32_t kib = 0;
  if (std::string bytes; fsx::readFile(program, bytes)) kib = static_cast<uint32_t>(bytes.size() / 1024);
  if (std::string err = writeUninstallEntry(dir, program, kib); !err.empty()) return "写入注册表失败: " + err;
  logLine("installed %s", program.c_str());
  return {};
}

void refreshEntryVersion() {
  if (!isInstalled() || !home::samePath(home::installLocation(), app::paths().installDir)) return;
  if (std::string err = setEntryVersion(app::kVersion); !err.empty()) logLine("entry version: %s", err.c_str());
}

std::string doUninstall(Caller caller, const std::function<void()>& beforeRemoval) {
  // The browser holds files in the profile; a held file cannot be moved.
  if (caller == Caller::Host) browser::killBrowser();
  else quitRunningHost(true);

  // data.db is moved closed: its log folded in, nothing written mid-move.
  const bool storeOpen = store::status().open;
  store::close();
  if (std::string err = home::stashData(); !err.empty()) {
    if (storeOpen) (void)store::open(app::dataDir(), backup::nowMs);
    return "工作数据暂存失败（" + err + "），已中止卸载以保护数据";
  }
  // From here on this process's data lives in the legacy home.
  std::string legacy = home::legacyHome();
  if (!home::samePath(app::dataDir(), legacy)) app::setDataDir(legacy);
  if (storeOpen) (void)store::open(legacy, backup::nowMs);
  config::update([](config::Settings& s) { s.installDir.clear(); });

  for (const std::string& folder : {desktopFolder(), programsFolder()}) {
    if (folder.empty()) continue;
    fsx::removeFile(fsx::join(folder, shortcutFile(false)));
    if (std::string older = shortcutFile(true); !older.empty()) fsx::removeFile(fsx::join(folder, older));
  }
  deleteUninstallEntry();
  logLine("uninstalled, data kept in %s", legacy.c_str());

  if (beforeRemoval) beforeRemoval();
  // A copy that is not the registered install location keeps its folder.
  if (!isInstalled()) return {};
  return removeInstallDir(app::paths().installDir);
}

void apiInstall(const http::Request&, http::Response& res) {
  if (std::string err = startInstaller(app::paths().exePath); !err.empty()) return routes::apiErr(res, err);
  routes::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

void apiUninstall(const http::Request&, http::Response& res) {
  if (std::string err = doUninstall(Caller::Host); !err.empty()) return routes::apiErr(res, err);
  routes::writeJSON(res, 200, nlohmann::json{{"ok", true}});
  // Stopping is left to afterSend because a host that stopped earlier could cut off its own reply.
  res.afterSend = [] { stop::requestStop(); };
}

}  // namespace setup
