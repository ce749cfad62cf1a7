#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "forms/mode.h"

// Showing the page in an app-mode browser window with a profile of our own,
// finding that browser's windows and processes again, and ending it.
namespace browser {

// A native window handle; 0 means none. POSIX builds have no native windows.
using Window = std::uintptr_t;

std::string pageAddress();
std::string profileDir();

// v ÷ s + 0.5, truncated toward zero.
int divScale(int v, double s);
// The 11 launch switches, in order, for a window at x,y of w×h physical
// pixels at DPI scale s.
std::vector<std::string> launchArgs(const std::string& profile, int x, int y, int w, int h, double s);

// The Windows search order for Edge, then Chrome; a candidate whose folder
// variable is empty is left out rather than made relative.
std::vector<std::string> windowsBrowserCandidates(const std::string& programFilesX86, const std::string& programFiles);
// The first candidate that is a file (a folder of that name does not count).
std::string pickBrowser(const std::vector<std::string>& candidates, const std::function<bool(const std::string&)>& isFile);

// Waiting for an earlier browser to let go of the profile: up to 3 rounds of
// at most 30 probes 300 ms apart, each round ending with 700 ms and a last probe.
struct LockWait {
  int rounds = 0;
  bool released = false;
};
LockWait waitProfileRelease(const std::function<bool()>& locked, const std::function<void(int ms)>& sleepMs);

// Chromium's profile lock on Linux: the symlink SingletonLock pointing at
// "<host>-<pid>". Held unless it names a process of this host that is gone.
bool singletonHeld(const std::string& target, const std::string& hostName, const std::function<bool(long)>& alive);

// Ours when the command line names the profile folder (case folded).
bool cmdLineIsOurs(std::string_view cmdline, std::string_view profile);

// pid → command line (possibly empty), emptied when it holds more than
// `limit` entries. Entries are never refreshed.
class CmdLineCache {
 public:
  explicit CmdLineCache(std::function<std::string(uint32_t)> read, size_t limit = 512)
      : read_(std::move(read)), limit_(limit) {}
  std::string get(uint32_t pid);
  size_t size();

 private:
  std::mutex lock_;
  std::unordered_map<uint32_t, std::string> map_;
  std::function<std::string(uint32_t)> read_;
  size_t limit_;
};

// The processes below `root` (and root itself) from pid → parent pairs.
std::vector<long> processTree(long root, const std::vector<std::pair<long, long>>& parentOf);

// Starts the browser for `form` (none: the configured start-up form); false
// when none could be started (the page then opens in the default browser).
bool launchBrowser(std::optional<mode::Form> form);
// Ends every browser process this host started or whose windows it finds,
// by force: for a browser that hangs or has gone silent.
void killBrowser();
// The normal end: asks the browser to close (it then writes what the page
// stored last), waits for it about 3 s, then forces what is left.
void closeBrowser();

// The process started last (0: none, or the default browser was used).
long browserPid();
// Unix nanoseconds of the latest launchBrowser call.
int64_t launchTime();
// The same moment on the monotonic clock, for elapsed-time decisions.
int64_t launchMono();

// The window search: the first match, or with `collectAll` every match (the
// last one returned), recorded with its process id in `found` when given.
Window enumTop(bool collectAll, std::map<Window, uint32_t>* found = nullptr);
// The first descendant of class "Chrome_RenderWidgetHostHWND" / "Intermediate D3D Window".
Window enumChildRender(Window w);
Window enumChildD3D(Window w);
// The browser window, cached while it exists.
Window modeWindow();
// The full box, once the window forms create it: searched through, never matched.
void setFullBox(Window w);

bool pidIsOurs(uint32_t pid);
std::string readCmdLine(uint32_t pid);
// Distinct non-zero process ids of every window the search finds.
std::vector<uint32_t> appWindowPids();
// WM_CLOSE to every found window but the browser window.
void closeExtraWindows();
// At start, before any launch: WM_CLOSE to windows an earlier host left
// (found by the page title). Returns how many.
int closeStaleWindows();

}  // namespace browser
