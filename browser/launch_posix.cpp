#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>


#include <atomic>
#include <cctype>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <set>
#include <thread>

#include "browser/launch.h"
#include "browser/platform.h"
#include "host/fs.h"
#include "host/log.h"
#include "host/process.h"

// The POSIX stand-in: Chromium or Chrome in app mode. There are no native
// windows to search here, so every window search honestly finds none.
namespace browser {

namespace {

std::atomic<long> gEnded{0};  // the latest browser pid known to have exited

bool alive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// A zombie has ended; it only waits for its parent.
bool running(long pid) {
  std::string stat;
  if (!fsx::readFile("/proc/" + std::to_string(pid) + "/stat", stat)) return false;
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::vector<std::pair<long, long>> parentLinks() {
  std::vector<std::pair<long, long>> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    std::string stat;
    if (!fsx::readFile(std::string("/proc/") + e->d_name + "/stat", stat)) continue;
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %*c %ld", &ppid) == 1) out.emplace_back(std::atol(e->d_name), ppid);
  }
  closedir(d);
  return out;
}

std::string singletonTarget(const std::string& profile) {
  std::string link = fsx::join(profile, "SingletonLock");
  struct stat st{};
  if (::lstat(link.c_str(), &st) != 0) return {};
  char buf[PATH_MAX];
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("?");
}

std::string hostName() {
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  return buf;
}

}  // namespace

namespace platform {

bool displayAvailable() { return !fsx::env("DISPLAY").empty() || !fsx::env("WAYLAND_DISPLAY").empty(); }

// Edge's `lockfile` exists exactly while a browser process holds the profile
// (the file goes with its last handle). Chromium's SingletonLock symlink
// outlives a killed browser, so it counts only while the process it names lives.
bool profileLocked(const std::string& profile) {
  std::string target = singletonTarget(profile);
  return !target.empty() && singletonHeld(target, hostName(), alive);
}

std::string findBrowser() {
  return pickBrowser({"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome",
                      "/usr/bin/google-chrome-stable", "/opt/google/chrome/chrome", "/snap/bin/chromium"},
                     [](const std::string& p) { return fsx::exists(p) && !fsx::isDir(p); });
}

// Chromium refuses to start as root without this (its sandbox needs an
// unprivileged user); Edge on Windows has no such switch.
void extraSwitches(std::vector<std::string>& args) {
  if (::geteuid() == 0) args.push_back("--no-sandbox");
}

// No window forms here bring a parked window back: the page must be visible.
mode::Form launchForm(mode::Form f) {
  return f == mode::Form::Ball || f == mode::Form::Hidden ? mode::Form::Full : f;
}

// Once its exit is noted, the pid may belong to another program and is never
// signalled.
long start(const std::string& exe, const std::vector<std::string>& args, std::string& err) {
  return proc::startDetached(exe, args, err, [](long pid) { gEnded = pid; });
}

}  // namespace platform

std::string readCmdLine(uint32_t pid) {
  std::string raw;
  if (!fsx::readFile("/proc/" + std::to_string(pid) + "/cmdline", raw, 64 * 1024)) return {};
  while (!raw.empty() && raw.back() == '\0') raw.pop_back();
  for (char& c : raw) {
    if (c == '\0') c = ' ';
  }
  return raw;
}

Window enumTop(bool, std::map<Window, uint32_t>*) { return 0; }
Window enumChildRender(Window) { return 0; }
Window enumChildD3D(Window) { return 0; }
Window modeWindow() { return 0; }
void setFullBox(Window) {}
std::vector<uint32_t> appWindowPids() { return {}; }
void closeExtraWindows() {}
int closeStaleWindows() { return 0; }

namespace {

// The browser processes we started or that hold our profile (a second start
// hands its window to the first), and each one's whole tree.
void browserTree(std::set<long>& roots, std::set<long>& all) {
  if (long bp = browserPid(); bp >= 1 && bp != gEnded.load()) roots.insert(bp);
  std::string target = singletonTarget(profileDir());
  if (size_t dash = target.rfind('-'); dash != std::string::npos) {
    long holder = std::atol(target.c_str() + dash + 1);
    if (holder > 1 && holder != ::getpid() && pidIsOurs(static_cast<uint32_t>(holder))) roots.insert(holder);
  }
  if (roots.empty()) return;
  auto links = parentLinks();
  for (long r : roots) {
    for (long p : processTree(r, links)) {
      if (p > 1 && p != ::getpid()) all.insert(p);
    }
  }
}

// True when every process of `which` ended before `deadline`.
bool waitGone(const std::set<long>& which, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    bool left = false;
    for (long p : which) left = left || running(p);
    if (!left) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void forceLeft(const std::set<long>& all) {
  for (long p : all) {
    if (running(p)) ::kill(static_cast<pid_t>(p), SIGKILL);
  }
}

}  // namespace

// Every process asked to end at once, then forced.
void killBrowser() {
  std::set<long> roots, all;
  browserTree(roots, all);
  if (all.empty()) return;
  for (long p : all) {
    logLine("killBrowser: ending pid %ld", p);
    ::kill(static_cast<pid_t>(p), SIGTERM);
  }
  if (!waitGone(all, std::chrono::steady_clock::now() + std::chrono::seconds(3))) forceLeft(all);
}

// The main process first, and with SIGHUP: Chromium treats SIGTERM as the
// session ending and drops a page's recent storage writes whenever the page
// has unload listeners, while SIGHUP closes its windows as a user would and
// writes everything. Signalled together with its helpers it loses them too.
void closeBrowser() {
  std::set<long> roots, all;
  browserTree(roots, all);
  if (all.empty()) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (long p : roots) {
    logLine("closeBrowser: ending pid %ld", p);
    ::kill(static_cast<pid_t>(p), SIGHUP);
  }
  waitGone(roots, deadline);
  std::set<long> rest;
  for (long p : all) {
    if (running(p)) rest.insert(p);
  }
  for (long p : rest) ::kill(static_cast<pid_t>(p), SIGTERM);
  if (!waitGone(rest, std::max(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(500)))) forceLeft(rest);
}

}  // namespace browser
