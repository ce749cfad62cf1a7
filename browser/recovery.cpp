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

void respawn(const std::string& form) {
  logLine("respawn %s", form.c_str());
  {
    std::lock_guard<std::mutex> l(gRespawnLock);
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
  for (int i = 0; i < 50 && !stop::stopped(); ++i) {
    if (modeWindow()) {
      if (!stop::waitFor(std::chrono::milliseconds(250))) mode::applyMode(form);
      break;
    }
    if (stop::waitFor(std::chrono::milliseconds(200))) break;
  }
}

void relaunchKeep(const std::string& form) {
  logLine("relaunchKeep %s", form.c_str());
  respawn(form);
}

void frameGuard() {
  while (!stop::waitFor(std::chrono::milliseconds(500))) desktop::syncShape();
}

}  // namespace browser
