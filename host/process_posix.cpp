#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/process.h"
#include "host/task.h"

extern char** environ;

namespace proc {

namespace {

// One posix_spawnp for every program we start: stdin from /dev/null, stdout
// and stderr to `out` (or /dev/null), no blocked signals, its own group.
int spawn(const std::string& exe, const std::vector<std::string>& args, int out, pid_t& pid) {
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    posix_spawn_file_actions_adddup2(&fa, out, 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid = 0;
  int rc = posix_spawnp(&pid, exe.c_str(), &fa, &at, raw.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  return rc;
}

}  // namespace

long startDetached(const std::string& exe, const std::vector<std::string>& args, std::string& err,
                   std::function<void(long pid)> onExit) {
  pid_t pid = 0;
  int rc = spawn(exe, args, -1, pid);
  if (rc != 0) {
    err = "start " + exe + ": " + std::strerror(rc);
    return 0;
  }
  // Reaped in the background so a started program never lingers as a zombie;
  // after that its id may belong to another program.
  task::detached([pid, onExit = std::move(onExit)] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (onExit) onExit(pid);
  });
  return pid;
}

std::string runHidden(const std::string& exe, const std::vector<std::string>& args, int timeoutMs,
                      std::string& output, size_t maxOutput) {
  output.clear();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  pid_t pid = 0;
  int rc = spawn(exe, args, fds[1], pid);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return "start " + exe + ": " + std::strerror(rc);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      timedOut = r == 0;
      break;
    }
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of stream: the program (and whatever it started) closed its output
    output.append(buf, std::min(static_cast<size_t>(n), maxOutput - output.size()));
  }
  ::close(fds[0]);
  int status = 0;
  if (!timedOut) {
    // Output closed; the program itself gets what is left of the deadline to end.
    for (;;) {
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid || (r < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        timedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (timedOut) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Nothing the program started outlives the run: a group that still has
  // members keeps its id, so this reaches only them.
  ::kill(-pid, SIGKILL);
  if (timedOut) return "time-out after " + std::to_string(timeoutMs) + " ms";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  return "ended by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace proc
