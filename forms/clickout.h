#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "forms/geometry.h"

// Click-outside hiding: while the quick bar is shown, a low-level mouse hook
// on the tray thread sends it away on a button press outside it. The hook
// must never wait, so everything it reads is published here in atomics.
namespace clickout {

// What is under a point, as the hook sees it.
struct Under {
  bool exists = false;
  uint32_t pid = 0;
  std::string cls;
  std::string rootCls;  // of its top-level window: the taskbar's icons are its children
};

// The state the hook reads.
struct Published {
  bool rectSet = false;
  geom::Rect bar;
  uint32_t ownPid = 0, browserPid = 0;
};

// Outside the bar: more than one pixel beyond its edge (rectangles are right-
// and bottom-exclusive), and not on a window of ours, of the browser (its
// menus and drop-downs), a menu or the taskbar.
bool outsideBar(int x, int y, const Published& p, const std::function<Under(int x, int y)>& windowAt);

// The grace period: the bar cannot be sent away during its entry nor within
// 350 ms after it ended.
bool settled(int64_t nowNs, int64_t enteredNs, bool entering);

// At the start of an entry into "bar" (the pid of the browser window's
// process, whose pop-ups are never outside) and at its end.
void markBarEntry(uint32_t browserPid, bool clickOutOn);
void markBarSince();
void publishBarRect(const geom::Rect& r);
Published published();
// Whether a press now may count: the setting is on and the bar has settled.
bool armed();

// Platform part, on the tray thread.
void installClickOutHook();
void removeClickOutHook();

}  // namespace clickout
