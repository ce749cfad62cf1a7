#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>

#include "browser/launch.h"
#include "forms/geometry.h"
#include "host/fs.h"
#include "host/log.h"

extern char** environ;

namespace browser {

namespace {

std::atomic<pid_t> gPid{0};

// argv[0] first; the child starts its own process group so the whole browser
// tree can be ended at once, and its chatter goes to /dev/null.
pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setpgroup(&at, 0);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0].c_str(), &fa, &at, raw.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  return rc == 0 ? pid : 0;
}

std::string findBrowser() {
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome",
                        "/usr/bin/google-chrome-stable", "/snap/bin/chromium"}) {
    if (fsx::exists(p) && !fsx::isDir(p)) return p;
  }
  return {};
}

}  // namespace

bool launchBrowser(const std::string& mode) {
  if (fsx::env("DISPLAY").empty() && fsx::env("WAYLAND_DISPLAY").empty()) {
    logf("browser: no display; the page is at %s", pageAddress().c_str());
    return false;
  }
  fsx::mkdirAll(profileDir());
  const geom::Sizes& z = geom::sizes();
  int w = geom::scaled(1320, z.scale), h = geom::scaled(880, z.scale);
  std::string exe = findBrowser();
  if (!exe.empty()) {
    std::vector<std::string> argv{exe};
    for (auto& a : launchArgs(profileDir(), geom::scaled(60, z.scale), geom::scaled(40, z.scale), w, h, z.scale))
      argv.push_back(std::move(a));
    // Chromium refuses to run as root without this.
    if (geteuid() == 0) argv.push_back("--no-sandbox");
    pid_t pid = spawn(argv);
    if (pid > 0) {
      gPid = pid;
      logf("browser %s started (pid %d, form %s)", exe.c_str(), static_cast<int>(pid), mode.empty() ? "startup" : mode.c_str());
      return true;
    }
  }
  gPid = 0;
  pid_t pid = spawn({"/usr/bin/xdg-open", pageAddress()});
  logf("browser: none found, default browser %s", pid > 0 ? "asked" : "unavailable");
  return false;
}

void killBrowser() {
  pid_t pid = gPid.exchange(0);
  if (pid > 0) ::kill(-pid, SIGTERM);
}

}  // namespace browser
