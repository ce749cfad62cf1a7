#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "host/process.h"

extern char** environ;

namespace proc {

long startDetached(const std::string& exe, const std::vector<std::string>& args, std::string& err,
                   std::function<void(long pid)> onExit) {
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, exe.c_str(), &fa, &at, raw.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  if (rc != 0) {
    err = "start " + exe + ": " + std::strerror(rc);
    return 0;
  }
  // Reaped in the background so a started program never lingers as a zombie;
  // after that its id may belong to another program.
  std::thread([pid, onExit = std::move(onExit)] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (onExit) onExit(pid);
  }).detach();
  return pid;
}

}  // namespace proc
