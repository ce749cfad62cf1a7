/*
 * Runs real shell scripts through proc::runHidden and compares the captured output and the
 * returned text, which is empty on success and otherwise begins with the reason. The first test
 * walks a table of outcomes; the second checks the output cap and that a background child is gone
 * after the run. Both need /bin/sh, and the second reads /proc.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "host/process.h"

TEST(RunHidden, CapturesBothStreamsReportsTheExitAndKillsPastTheDeadline) {
  struct Case {
    const char* name;
    std::string script;
    int timeoutMs;
    std::string out;
    std::string err;  // prefix
  };
  const Case cases[] = {
      {"both streams, in order", "echo one; echo two >&2; echo three", 5000, "one\ntwo\nthree\n", ""},
      {"a failing exit code", "echo bad >&2; exit 3", 5000, "bad\n", "exit code 3"},
      {"more than a pipe holds", "head -c 300000 /dev/zero | tr '\\0' x", 10000, std::string(300000, 'x'), ""},
      {"a program that hangs", "echo started; exec sleep 30", 300, "started\n", "time-out"},
      {"a grandchild holding the output", "sleep 30 & echo done", 500, "done\n", "time-out"},
  };
  for (const Case& c : cases) {
    std::string out;
    std::string err = proc::runHidden("/bin/sh", {"-c", c.script}, c.timeoutMs, out);
    EXPECT_EQ(out, c.out) << c.name;
    // With an empty c.err this compares "" with "" and passes for whatever came back, hence the
    // full comparison below.
    EXPECT_EQ(err.substr(0, c.err.size()), c.err) << c.name << ": " << err;
    if (c.err.empty()) {
      EXPECT_EQ(err, "") << c.name;
    }
  }
  std::string out;
  EXPECT_NE(proc::runHidden("/nonexistent/program", {}, 1000, out), "");
}

TEST(RunHidden, KeepsAtMostTheCapAndLeavesNothingRunning) {
  std::string out;
  EXPECT_EQ(proc::runHidden("/bin/sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' x"}, 10000, out, 65536), "");
  EXPECT_EQ(out, std::string(65536, 'x'));

  // A child that closed its output and slept on: ended with the run.
  const std::string pidFile = ::testing::TempDir() + "runhidden-child.pid";
  // The background child writes to /dev/null, so it doesn't hold the output pipe; $! gives its
  // pid.
  std::string err = proc::runHidden(
      "/bin/sh", {"-c", "sleep 30 >/dev/null 2>&1 & echo $! > '" + pidFile + "'; echo done"}, 5000, out);
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "done\n");
  std::ifstream f(pidFile);
  long pid = 0;
  f >> pid;
  ASSERT_GT(pid, 0);
  bool gone = false;
  // At most 200 polls of 10 ms, about 2 s: far too short for the child's 30 s sleep to end by
  // itself.
  for (int i = 0; i < 200 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // Gone, or a zombie waiting for its reaper.
    gone = line.empty() || line.find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the child " << pid << " outlived the run";
}
