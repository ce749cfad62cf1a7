#pragma once
#include <chrono>
#include <string>
#include <string_view>

// The host's long waits, in one place. The values below are the defaults; a
// test may shorten them before the start through CORVALIN_WAITS, a list of
// name=milliseconds pairs ("hung=2000,silent=3000"), read once. Unknown names
// and values that are not positive whole numbers are ignored.
namespace waits {

using ms = std::chrono::milliseconds;

struct Waits {
  ms watchPoll{1200};          // the watchdog's poll
  ms hung{8000};               // a window hung this long is ended
  ms silent{12000};            // a page silent this long in "full" is ended
  ms silentKillGap{30000};     // no second silence kill sooner than this
  ms changeGrace{6000};        // a form change this young holds recovery off
  ms quickSeenWithin{8000};    // a window gone this soon after it showed...
  ms quickLaunchWithin{30000}; // ...and this soon after its launch is relaunched at once
  int neverSeenPolls = 50;     // empty polls before the ball is made resident ("neverSeen", a count)
  ms bindRetry{400};           // between attempts to bind the port while nothing answers on it
};

// The process's values: the defaults, with CORVALIN_WAITS applied once.
const Waits& get();

// The defaults with `list` ("name=ms,...") applied, by the same rules as the environment.
Waits parse(std::string_view list);

}  // namespace waits
