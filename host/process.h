#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Starting other programs. Arguments are passed as a list, never through a
// shell, so an address or path can never become part of a command.
namespace proc {

// Starts `exe` with `args` and does not wait. Returns the process id, 0 on
// failure with `err` set. `onExit`, where given, runs with the id once the
// program has ended (POSIX; on Windows the caller keeps a handle instead).
long startDetached(const std::string& exe, const std::vector<std::string>& args, std::string& err,
                   std::function<void(long pid)> onExit = {});

// Runs `exe` with `args` to its end with no window, standard output and
// error captured together into `output` (at most `maxOutput` bytes kept; the
// rest is read and dropped). `timeoutMs` bounds the whole run, reading
// included: output still open at the deadline (a program that hangs, or one
// that left a child holding its output) is a time-out. Whatever the program
// started is ended with it. Empty on a zero exit code; else why not ("exit
// code 3", a time-out, a start failure).
std::string runHidden(const std::string& exe, const std::vector<std::string>& args, int timeoutMs,
                      std::string& output, size_t maxOutput = SIZE_MAX);

// The Windows command line for `exe` and `args`, each quoted so that the
// C runtime's parser gives back exactly the same strings.
std::string quoteCommandLine(const std::string& exe, const std::vector<std::string>& args);

}  // namespace proc
