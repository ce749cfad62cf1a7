/*
 * Starts the browser as an app window on the local page and remembers which process that was.
 * launchBrowser runs the sequence: wait for the profile, note the time, choose the rectangle, find
 * an executable, build its arguments, start it, and fall back to the default browser if that
 * fails. The pid and launch times sit in atomics that the window searches and the endings read
 * back through small getters. The helpers take their probes as callbacks, so the lock, file and
 * process checks stay with each system.
 */
#include "browser/launch.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_set>

#include "browser/platform.h"
#include "forms/geometry.h"
#include "forms/metrics.h"
#include "forms/placement.h"
#include "host/appinfo.h"
#include "host/config.h"
#include "host/fs.h"
#include "host/log.h"
#include "host/mono.h"
#include "host/text.h"
#include "service/desktop.h"
#include "service/routes.h"

namespace browser {

namespace {
std::atomic<long> gPid{0};
std::atomic<int64_t> gLaunchTime{0};
std::atomic<int64_t> gLaunchMono{0};

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

CmdLineCache& cmdLines() {
  static CmdLineCache cache(readCmdLine);
  return cache;
}
}  // namespace

std::string pageAddress() { return "http://127.0.0.1:" + std::to_string(routes::kPort) + "/"; }

std::string profileDir() { return fsx::join(app::dataDir(), "profile"); }

// Adding 0.5 rounds positive values to the nearest whole: 1000 at scale 1.5 is 666.67, then
// 667.17, so 667. The scale must not be zero.
int divScale(int v, double s) { return static_cast<int>(v / s + 0.5); }

std::vector<std::string> launchArgs(const std::string& profile, int x, int y, int w, int h, double s) {
  return {
      "--app=" + pageAddress(),
      "--user-data-dir=" + profile,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-features=Translate,CalculateNativeWinOcclusion,IntensiveWakeUpThrottling,msSleepingTabs,TabDiscarding",
      "--disable-backgrounding-occluded-windows",
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--default-background-color=FF0A1120",
      "--window-size=" + std::to_string(divScale(w, s)) + "," + std::to_string(divScale(h, s)),
      "--window-position=" + std::to_string(divScale(x, s)) + "," + std::to_string(divScale(y, s)),
  };
}

std::vector<std::string> windowsBrowserCandidates(const std::string& pf86, const std::string& pf) {
  auto under = [](const std::string& dir, const char* rest) {
    // The empty string stays in the list and pickBrowser skips it. It also keeps p.back() below
    // from being called on an empty string.
    if (dir.empty()) return std::string();
    std::string p = dir;
    if (p.back() != '\\' && p.back() != '/') p += '\\';
    return p + rest;
  };
  return {
      under(pf86, "Microsoft\\Edge\\Application\\msedge.exe"),
      under(pf, "Microsoft\\Edge\\Application\\msedge.exe"),
      under(pf, "Google\\Chrome\\Application\\chrome.exe"),
      under(pf86, "Google\\Chrome\\Application\\chrome.exe"),
      "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
      "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
  };
}

std::string pickBrowser(const std::vector<std::string>& candidates, const std::function<bool(const std::string&)>& isFile) {
  for (const auto& c : candidates) {
    if (!c.empty() && isFile(c)) return c;
  }
  return {};
}

// A free profile still costs one 700 ms pause and gives {1, true}. One that stays locked costs 3 ×
// (30 × 300 + 700) ms, about 29 s, and gives {3, false}.
LockWait waitProfileRelease(const std::function<bool()>& locked, const std::function<void(int)>& sleepMs) {
  for (int round = 1; round <= 3; ++round) {
    for (int i = 0; i < 30 && locked(); ++i) sleepMs(300);
    // The pause comes even when the lock looks free, and the probe after it decides: a lock taken
    // again meanwhile starts another round.
    sleepMs(700);
    if (!locked()) return {round, true};
  }
  return {3, false};
}

// Split at the last dash, as host names may contain dashes: "my-pc-123" is host "my-pc", pid 123.
// Whatever cannot be parsed counts as held.
bool singletonHeld(const std::string& target, const std::string& hostName, const std::function<bool(long)>& alive) {
  size_t dash = target.rfind('-');
  if (dash == std::string::npos || dash + 1 >= target.size()) return true;
  if (target.substr(0, dash) != hostName) return true;  // another machine's lock: not ours to judge
  long pid = 0;
  for (size_t i = dash + 1; i < target.size(); ++i) {
    char c = target[i];
    // Tested before multiplying, so pid reaches at most 1000000009 and fits a 32-bit long.
    if (c < '0' || c > '9' || pid > 100000000) return true;
    pid = pid * 10 + (c - '0');
  }
  return pid <= 0 || alive(pid);
}

bool cmdLineIsOurs(std::string_view cmdline, std::string_view profile) {
  if (cmdline.empty()) return false;
  return text::lower(cmdline).find(text::lower(profile)) != std::string::npos;
}

std::string CmdLineCache::get(uint32_t pid) {
  std::lock_guard<std::mutex> hold(lock_);
  // Checked before inserting, so with a limit of 512 the map can reach 513 entries; the next call,
  // even for a known pid, empties it first.
  if (map_.size() > limit_) map_ = {};
  auto it = map_.find(pid);
  if (it == map_.end()) it = map_.emplace(pid, read_(pid)).first;
  return it->second;
}

size_t CmdLineCache::size() {
  std::lock_guard<std::mutex> hold(lock_);
  return map_.size();
}

// Breadth first: out is both result and queue, so it is walked by index while it grows. The seen
// set ends the walk even if the parent links form a loop.
std::vector<long> processTree(long root, const std::vector<std::pair<long, long>>& parentOf) {
  std::unordered_multimap<long, long> children;
  for (const auto& [pid, parent] : parentOf) {
    if (pid != parent) children.emplace(parent, pid);
  }
  std::vector<long> out{root};
  std::unordered_set<long> seen{root};
  for (size_t i = 0; i < out.size(); ++i) {
    auto [a, b] = children.equal_range(out[i]);
    for (auto it = a; it != b; ++it) {
      if (seen.insert(it->second).second) out.push_back(it->second);
    }
  }
  return out;
}

long browserPid() { return gPid.load(); }
int64_t launchTime() { return gLaunchTime.load(); }
int64_t launchMono() { return gLaunchMono.load(); }

// The launched pid is recognised without reading its command line; other processes count when
// theirs names our profile folder.
bool pidIsOurs(uint32_t pid) {
  long bp = gPid.load();
  if (bp > 0 && static_cast<uint32_t>(bp) == pid) return true;
  return cmdLineIsOurs(cmdLines().get(pid), profileDir());
}

bool launchBrowser(std::optional<mode::Form> asked) {
  const mode::Form form = asked.value_or(mode::formOrFull(config::snapshot().startupMode));
  if (!platform::displayAvailable()) {
    logLine("browser: no display; the page is at %s", pageAddress().c_str());
    return false;
  }
  std::string profile = profileDir();
  fsx::mkdirAll(profile);
  LockWait wait = waitProfileRelease([&] { return platform::profileLocked(profile); },
                                     [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
  if (!wait.released) logLine("browser: profile still locked, launching anyway");
  // Taken after the profile wait, so those seconds do not count as time since launch.
  gLaunchMono = mono::nowNs();
  gLaunchTime = nowNanos();
  placement::LaunchRect r = placement::startupLaunchRect(platform::launchForm(form));
  std::string exe = platform::findBrowser();
  if (!exe.empty()) {
    std::vector<std::string> args = launchArgs(profile, r.x, r.y, r.w, r.h, geom::sizes().scale);
    platform::extraSwitches(args);
    std::string err;
    long pid = platform::start(exe, args, err);
    if (pid > 0) {
      gPid = pid;
      metrics::touch();
      logLine("browser: started %s (pid %ld, form %s)", exe.c_str(), pid, mode::formName(form));
      return true;
    }
    logLine("browser: %s", err.c_str());
  }
  // Forgets an earlier browser's pid, so the searches and endings no longer take it for the
  // current one.
  gPid = 0;
  logLine("browser: opening the page in the default browser");
  if (std::string err = shell::openInDefaultBrowser(pageAddress()); !err.empty()) logLine("browser: %s", err.c_str());
  return false;
}

}  // namespace browser
