#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "apps/index.h"
#include "host/fs.h"
#include "host/guard.h"
#include "host/log.h"
#include "host/process.h"

// The POSIX stand-in: XDG desktop entries, as a desktop's own menu lists them.
namespace apps {

namespace {

namespace stdfs = std::filesystem;

std::vector<std::string> dataDirs() {
  std::vector<std::string> dirs;
  std::string home = fsx::env("XDG_DATA_HOME");
  if (home.empty() && !fsx::env("HOME").empty()) home = fsx::join(fsx::join(fsx::env("HOME"), ".local"), "share");
  if (!home.empty()) dirs.push_back(home);
  std::string list = fsx::env("XDG_DATA_DIRS");
  if (list.empty()) list = "/usr/local/share:/usr/share";
  size_t from = 0;
  while (from <= list.size()) {
    size_t colon = list.find(':', from);
    std::string d = list.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (!d.empty()) dirs.push_back(d);
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return dirs;
}

// The applications folders, the user's first: an entry there hides one of
// the same name further down.
std::vector<std::string> appFolders() {
  std::vector<std::string> out;
  for (const std::string& d : dataDirs()) out.push_back(fsx::join(d, "applications"));
  return out;
}

// Whether a program named as Exec or TryExec names it can be run: an
// entry left behind by a removed program is skipped like a broken shortcut.
bool runnable(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  std::string path = fsx::env("PATH");
  size_t from = 0;
  while (from <= path.size()) {
    size_t colon = path.find(':', from);
    std::string dir = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (!dir.empty() && access(fsx::join(dir, program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  return false;
}

bool isPNG(const std::string& bytes) { return bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }

}  // namespace

std::vector<App> scanApps(Scan& scan) {
  std::vector<App> out;
  std::set<std::string> seen;
  for (const std::string& folder : appFolders()) {
    std::error_code ec;
    stdfs::recursive_directory_iterator it(folder, stdfs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (std::chrono::steady_clock::now() > scan.deadline || out.size() >= scan.maxEntries) {
        scan.cut = true;
        return out;
      }
      const stdfs::path& p = it->path();
      if (p.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
      // The desktop-file id: the path below the folder, '/' as '-'.
      std::string rel = stdfs::relative(p, folder, ec).generic_string();
      for (char& c : rel) if (c == '/') c = '-';
      if (!seen.insert(rel).second) continue;
      std::string text;
      App a;
      if (!fsx::readFile(p.string(), text, 256 * 1024) || !parseDesktopEntry(text, a) || !runnable(splitExec(a.target).front())) {
        scan.skipped++;
        continue;
      }
      a.source = p.string();
      a.id = appId(a.kind, a.source);
      out.push_back(std::move(a));
    }
  }
  return out;
}

void watchApps(std::function<void()> changed) {
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) {
    logLine("apps: no change watch (inotify)");
    return;
  }
  const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF;
  for (const std::string& folder : appFolders()) {
    std::error_code ec;
    if (!stdfs::is_directory(folder, ec)) continue;
    inotify_add_watch(fd, folder.c_str(), mask);
    for (stdfs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec)) inotify_add_watch(fd, it->path().c_str(), mask);
  }
  guard::go("appsWatch", [fd, changed = std::move(changed)] {
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, -1) <= 0) continue;
      // A burst of changes (a package install) is one rebuild.
      do {
        while (read(fd, buf, sizeof buf) > 0) {
        }
        p.revents = 0;
      } while (poll(&p, 1, 200) > 0);
      changed();
    }
  });
}

std::string launchApp(const App& app) {
  std::vector<std::string> argv = splitExec(app.target);
  if (argv.empty()) return "启动命令无效";
  std::string exe = argv.front();
  argv.erase(argv.begin());
  std::string err;
  if (!proc::startDetached(exe, argv, err)) return err;
  return {};
}

std::string openPath(const std::string& path) {
  std::string err;
  proc::startDetached("xdg-open", {path}, err);
  return err;
}

std::string appIconPNG(const App& app, int px) {
  std::string bytes;
  if (app.icon.empty()) return {};
  if (app.icon.front() == '/') return fsx::readFile(app.icon, bytes, 4 * 1024 * 1024) && isPNG(bytes) ? bytes : "";
  if (app.icon.find('/') != std::string::npos) return {};
  std::vector<std::string> sizes = {std::to_string(px) + "x" + std::to_string(px), "48x48", "64x64", "32x32", "128x128", "256x256"};
  for (const std::string& d : dataDirs()) {
    for (const std::string& s : sizes) {
      std::string f = fsx::join(fsx::join(fsx::join(fsx::join(fsx::join(d, "icons"), "hicolor"), s), "apps"), app.icon + ".png");
      if (fsx::readFile(f, bytes, 4 * 1024 * 1024) && isPNG(bytes)) return bytes;
    }
    std::string pix = fsx::join(fsx::join(d, "pixmaps"), app.icon + ".png");
    if (fsx::readFile(pix, bytes, 4 * 1024 * 1024) && isPNG(bytes)) return bytes;
  }
  return {};
}

}  // namespace apps
