#include <gtest/gtest.h>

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
    EXPECT_EQ(err.substr(0, c.err.size()), c.err) << c.name << ": " << err;
    if (c.err.empty()) {
      EXPECT_EQ(err, "") << c.name;
    }
  }
  std::string out;
  EXPECT_NE(proc::runHidden("/nonexistent/program", {}, 1000, out), "");
}
