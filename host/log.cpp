/*
 * Puts a local time-of-day stamp before each message and appends the line to host.log in the
 * current data directory. The printf form only renders its text and passes it to the string_view
 * form, which does the writing under one lock that also guards the remembered folder name.
 */
#include "host/log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "host/appinfo.h"
#include "host/fs.h"

namespace logx {

std::string stamp(int hour, int minute, int second, int millis) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d ", hour, minute, second, millis);
  return buf;
}

std::string stampNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return stamp(tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

}  // namespace logx

namespace {
std::mutex gLogLock;
std::string gDirMade;  // the folder made for the last line
}  // namespace

void logLine(std::string_view message) {
  std::string line = logx::stampNow();
  line.append(message);
  line += '\n';
  std::lock_guard<std::mutex> lock(gLogLock);
  std::string dir = app::dataDir();
  if (dir != gDirMade) {
    // Once per data folder, not per line.
    gDirMade = dir;
    fsx::mkdirAll(dir);
  }
  fsx::appendFile(fsx::join(dir, "host.log"), line);
}

void logLine(const char* format, ...) {
  char small[512];
  va_list ap;
  va_start(ap, format);
  va_list copy;
  // The first vsnprintf uses up ap, so a second rendering needs its own copy.
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) {
    va_end(copy);
    return;
  }
  // The count leaves out the terminator: 511 characters still fit, 512 need the larger buffer.
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(copy);
    logLine(std::string_view(small, static_cast<size_t>(n)));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, copy);
  va_end(copy);
  big.resize(static_cast<size_t>(n));
  // A std::string selects the string_view overload, so percent signs in the finished text are not
  // read as a format again.
  logLine(big);
}
