#pragma once
#include <string>
#include <vector>

// Showing the page in an app-mode browser window with a profile of our own.
namespace browser {

std::string pageAddress();
std::string profileDir();

// The launch switches, in order, for a window at x,y of w×h physical pixels
// at DPI scale s (divisions rounded half up).
std::vector<std::string> launchArgs(const std::string& profile, int x, int y, int w, int h, double s);

// Starts the browser for form `mode`; false when none could be started (the
// page then opens in the default browser where there is one).
bool launchBrowser(const std::string& mode);
// Ends every browser process this host started.
void killBrowser();

}  // namespace browser
