#pragma once
#include <chrono>

// The process-wide stop signal: raised once, never lowered.
namespace stop {

// Raise the signal; the first call writes "requestStop" to the log.
void requestStop();
bool stopped();
// Said before a successor is started (a restart): from then on, as once the
// stop is raised, this host no longer answers as the running instance.
void announceLeaving();
bool leaving();
// Waits up to `d`; true when the signal is raised.
bool waitFor(std::chrono::milliseconds d);

enum class Reason { StopSignal, System };
// Blocks until the stop signal or an interrupt/termination request from the
// system (SIGINT/SIGTERM; console and session-end events on Windows).
Reason waitStopOrSystem();

// Platform part: start listening for the system's requests; they call
// systemRequested().
void watchSystem();
void systemRequested(const char* what);

}  // namespace stop
