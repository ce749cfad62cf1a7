/*
 * Decides whether a mouse press sends the bar away. A form change publishes its state with
 * markBarEntry, publishBarRect and markBarSince; the hook asks armed first, then passes a copy
 * from published to outsideBar together with its own window lookup.
 */
#include "forms/clickout.h"

#include <atomic>
#include <chrono>

namespace clickout {

namespace {
std::atomic<int64_t> gEntered{0};
std::atomic<bool> gEntering{false};
std::atomic<bool> gOn{true};
std::atomic<bool> gRectSet{false};
std::atomic<int> gL{0}, gT{0}, gR{0}, gB{0};
std::atomic<uint32_t> gBrowserPid{0};

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool ignoredClass(const std::string& c) {
  return c == "#32768" || c == "Shell_TrayWnd" || c == "TrayNotifyWnd" || c == "Shell_SecondaryTrayWnd" ||
         c == "NotifyIconOverflowWindow";
}
}  // namespace

bool outsideBar(int x, int y, const Published& p, const std::function<Under(int, int)>& windowAt) {
  if (!p.rectSet) return false;
  // With left 100 and right 500, x from 99 to 500 is spared and 501 is the first outside.
  const geom::Rect& r = p.bar;
  // The last pixel inside is right − 1: one pixel beyond every edge is spared.
  if (x >= r.left - 1 && x <= r.right && y >= r.top - 1 && y <= r.bottom) return false;
  Under u = windowAt(x, y);
  if (!u.exists) return true;
  // Pid 0 means an unknown owner; unchecked, it would match a browserPid still at 0 and spare the
  // press.
  if (u.pid != 0 && (u.pid == p.ownPid || u.pid == p.browserPid)) return false;
  return !ignoredClass(u.cls) && !ignoredClass(u.rootCls);
}

bool settled(int64_t nowNs, int64_t enteredNs, bool entering) {
  if (entering) return false;
  return enteredNs == 0 || nowNs - enteredNs > 350'000'000;
}

void markBarEntry(uint32_t browserPid, bool clickOutOn) {
  gEntering = true;
  gBrowserPid = browserPid;
  gOn = clickOutOn;
}

void markBarSince() {
  // The time is stored before the flag clears; the other way round, the old time could make the
  // bar look settled for a moment.
  gEntered = nowNanos();
  gEntering = false;
}

void publishBarRect(const geom::Rect& r) {
  gL = r.left, gT = r.top, gR = r.right, gB = r.bottom;
  gRectSet = true;
}

Published published() {
  Published p;
  p.rectSet = gRectSet;
  p.bar = {gL, gT, gR, gB};
  p.browserPid = gBrowserPid;
  return p;
}

bool armed() { return gOn && settled(nowNanos(), gEntered, gEntering); }

}  // namespace clickout
