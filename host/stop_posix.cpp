#include <pthread.h>
#include <signal.h>

#include "host/stop.h"
#include "host/task.h"

namespace stop {

// Signals are taken by one thread with sigwait, so nothing runs in a signal
// handler. Called before any other thread starts, so every thread inherits
// the mask.
void watchSystem() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  task::detached([set] {
    int sig = 0;
    while (sigwait(&set, &sig) == 0) {
      systemRequested(sig == SIGINT ? "interrupt" : sig == SIGTERM ? "terminate" : "hangup");
    }
  });
}

}  // namespace stop
