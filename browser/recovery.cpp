/*
 * Restarts the browser and puts its new window into the wanted form, one restart at a time, and
 * keeps the quick bar's shape in step.
 */
#include "browser/recovery.h"

#include <chrono>
#include <mutex>

#include "browser/launch.h"
#include "forms/desktop.h"
#include "forms/mode.h"
#include "host/log.h"
#include "host/stop.h"

namespace browser {

namespace {
std::mutex gRespawnLock;
bool gRespawning = false;
}  // namespace

void respawn(mode::Form form) {
  logLine("respawn %s", mode::formName(form));
  {
    std::lock_guard<std::mutex> l(gRespawnLock);
    // Returns before Clear exists, so a refused call cannot reset the running one's flag.
    if (gRespawning) return;
    gRespawning = true;
  }
  // Cleared however this ends: a flag left set would refuse every later respawn.
  struct Clear {
    ~Clear() {
      std::lock_guard<std::mutex> l(gRespawnLock);
      gRespawning = false;
    }
  } clear;
  launchBrowser(form);
  // Up to 50 looks 200 ms apart, about 10 s; if no window shows by then, the form is not applied.
  for (int i = 0; i < 50 && !stop::stopped(); ++i) {
    if (modeWindow()) {
      if (!stop::waitFor(std::chrono::milliseconds(250))) mode::applyMode(form);
      break;
    }
    if (stop::waitFor(std::chrono::milliseconds(200))) break;
  }
}

void relaunchKeep(mode::Form form) {
  logLine("relaunchKeep %s", mode::formName(form));
  respawn(form);
}

void frameGuard() {
  while (!stop::waitFor(std::chrono::milliseconds(500))) desktop::syncShape();
}

}  // namespace browser
