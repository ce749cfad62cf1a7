/*
 * Holds the process-wide paths behind one mutex; the getters return copies, so a caller can go on
 * using the result after the lock is released, whatever a setter changes meanwhile.
 */
#include "host/appinfo.h"

#include <mutex>

namespace app {

const char* const kVersion = "1.9.0";

namespace {
std::mutex gLock;  // leaf
Paths gPaths;
}  // namespace

Paths paths() {
  std::lock_guard<std::mutex> lock(gLock);
  return gPaths;
}

void setPaths(const Paths& p) {
  std::lock_guard<std::mutex> lock(gLock);
  gPaths = p;
}

std::string dataDir() {
  std::lock_guard<std::mutex> lock(gLock);
  return gPaths.dataDir;
}

void setDataDir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(gLock);
  gPaths.dataDir = dir;
}

void setInstallDir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(gLock);
  gPaths.installDir = dir;
}

}  // namespace app
