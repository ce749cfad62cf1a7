/*
 * Holds the stop state as flags under one mutex, with one condition variable waking the waiters.
 * No flag is ever cleared, so a wait begun after the event returns at once.
 */
#include "host/stop.h"

#include <condition_variable>
#include <mutex>

#include "host/log.h"

namespace stop {

namespace {
std::mutex gLock;
std::condition_variable gCv;
bool gStopped = false;
bool gSystem = false;
bool gLeaving = false;
}  // namespace

void requestStop() {
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (gStopped) return;
    gStopped = true;
  }
  // Logged after the lock is released, so the file write does not hold up stopped().
  logLine("requestStop");
  gCv.notify_all();
}

bool stopped() {
  std::lock_guard<std::mutex> lock(gLock);
  return gStopped;
}

void announceLeaving() {
  std::lock_guard<std::mutex> lock(gLock);
  gLeaving = true;
}

bool leaving() {
  std::lock_guard<std::mutex> lock(gLock);
  return gLeaving || gStopped;
}

bool waitFor(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(gLock);
  // A system request wakes this wait too, but only gStopped ends it early.
  return gCv.wait_for(lock, d, [] { return gStopped; });
}

void systemRequested(const char* what) {
  logLine("stop requested by the system (%s)", what);
  {
    std::lock_guard<std::mutex> lock(gLock);
    gSystem = true;
  }
  gCv.notify_all();
}

Reason waitStopOrSystem() {
  std::unique_lock<std::mutex> lock(gLock);
  gCv.wait(lock, [] { return gStopped || gSystem; });
  // If both flags are set, the stop signal wins.
  return gStopped ? Reason::StopSignal : Reason::System;
}

}  // namespace stop
