/*
 * Exercises the host's basic services: logging, the task guard, the stop signal, removal of a
 * leftover program file, and path and file helpers. Tests that write do so in a temporary folder
 * of their own. Those that examine the log first make that folder the data directory, which is
 * process-wide, then act and read host.log back as a whole.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "host/appinfo.h"
#include "host/cleanold.h"
#include "host/fs.h"
#include "host/guard.h"
#include "host/log.h"
#include "host/stop.h"
#include "tests/unit/files.h"

namespace {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = std::filesystem::temp_directory_path() /
           ("corvalin-host-" + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers but does not create the folder: tests that need it make it themselves, and
    // the first log test relies on its absence.
    std::filesystem::remove_all(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

}  // namespace

// Outside any namespace and exported (-rdynamic) so the trace can name it.
[[noreturn]] void corvalinDeepFailure();
// Without inlining the function keeps a stack frame of its own, which the trace needs in order to
// name it.
[[noreturn]] __attribute__((noinline)) void corvalinDeepFailure() { throw std::out_of_range("index 7 out of range"); }

TEST(Log, StampFormat) {
  EXPECT_EQ(logx::stamp(9, 5, 7, 42), "09:05:07.042 ");
  EXPECT_EQ(logx::stamp(23, 59, 59, 999), "23:59:59.999 ");
}

TEST(Log, CreatesMissingDataDirAndWritesWholeLines) {
  TempDir t;
  app::setDataDir((t.path / "a" / "b").string());
  // If the folder existed already, the test would not show that logging creates it.
  ASSERT_FALSE(std::filesystem::exists(t.path / "a"));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([i] {
      // Eight threads write 50 lines each, 400 in all. The 200-character tail makes each line
      // long, so pieces of two lines mixed together would fail the pattern below.
      for (int j = 0; j < 50; ++j) logLine("line %d/%d %s", i, j, std::string(200, 'x').c_str());
    });
  for (auto& th : threads) th.join();
  std::string log = readAll(t.path / "a" / "b" / "host.log");
  std::istringstream in(log);
  std::string line;
  int count = 0;
  std::regex shape(R"(\d\d:\d\d:\d\d\.\d{3} line \d/\d+ x{200})");
  while (std::getline(in, line)) {
    ++count;
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
  }
  EXPECT_EQ(count, 400);
}

TEST(Guard, FailureIsLoggedWithNameWhatAndStackAndTaskEnds) {
  TempDir t;
  std::filesystem::create_directories(t.path);
  app::setDataDir(t.path.string());
  bool after = false;
  // The exception must not leave the guard: execution goes on after this call, yet the rest of the
  // task is skipped, so the flag stays false.
  guard::run("watch", [&] {
    corvalinDeepFailure();
    after = true;
  });
  EXPECT_FALSE(after);
  // An int carries no message to log, so the guard has to fall back on a fixed text.
  guard::run("applyMode", [] { throw 42; });
  std::string log = readAll(t.path / "host.log");
  EXPECT_NE(log.find(" PANIC watch: index 7 out of range\n  "), std::string::npos) << log;
  // The stack is the thrower's, so it names the failing function.
  EXPECT_NE(log.find("corvalinDeepFailure"), std::string::npos) << log;
  EXPECT_NE(log.find(" PANIC applyMode: unknown failure\n"), std::string::npos) << log;
}

TEST(Stop, RequestStopIsIdempotentAndLogsOnce) {
  TempDir t;
  std::filesystem::create_directories(t.path);
  app::setDataDir(t.path.string());
  // Needs a process in which nobody has requested a stop yet, since the state is shared and is
  // still set at the end of this test.
  EXPECT_FALSE(stop::waitFor(std::chrono::milliseconds(1)));
  std::vector<std::thread> threads;
  // Four requests race and a fifth follows after they have finished, yet they may leave only one
  // line in the log.
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { stop::requestStop(); });
  for (auto& th : threads) th.join();
  stop::requestStop();
  EXPECT_TRUE(stop::stopped());
  EXPECT_TRUE(stop::waitFor(std::chrono::milliseconds(1)));
  EXPECT_EQ(stop::waitStopOrSystem(), stop::Reason::StopSignal);
  std::string log = readAll(t.path / "host.log");
  size_t first = log.find(" requestStop\n");
  ASSERT_NE(first, std::string::npos);
  // The text found above is 13 characters long, a space, 11 letters and a newline, so the search
  // resumes just behind it.
  EXPECT_EQ(log.find("requestStop", first + 13), std::string::npos) << log;
}

TEST(CleanOld, RetriesUntilGoneAndStopsWhenMissing) {
  TempDir t;
  std::filesystem::create_directories(t.path);
  std::string old = (t.path / "Corvalin.exe.old").string();
  std::vector<std::chrono::milliseconds> sleeps;
  // Records the pauses instead of waiting, so five pauses of two seconds cost no time.
  auto sleep = [&](std::chrono::milliseconds d) { sleeps.push_back(d); };

  // The result is the number of tries used, and a file that is already missing counts as removed
  // on the first.
  EXPECT_EQ(cleanold::removeWithRetry(old, 6, std::chrono::seconds(2), sleep), 1);  // missing: done at once
  EXPECT_TRUE(sleeps.empty());

  std::ofstream(old) << "x";
  EXPECT_EQ(cleanold::removeWithRetry(old, 6, std::chrono::seconds(2), sleep), 1);
  EXPECT_FALSE(std::filesystem::exists(old));

  // A folder in its place cannot be deleted as a file: six tries, five pauses.
  std::filesystem::create_directories(old);
  // The inner folder keeps the outer one from being empty; an empty folder could be deleted by
  // std::filesystem::remove.
  std::filesystem::create_directories(std::filesystem::path(old) / "keep");
  EXPECT_EQ(cleanold::removeWithRetry(old, 6, std::chrono::seconds(2), sleep), 6);
  // Both earlier calls finished on their first try without a pause, so all five belong to this
  // one.
  EXPECT_EQ(sleeps.size(), 5u);
  EXPECT_EQ(sleeps.front(), std::chrono::seconds(2));
}

// Cleaning works on the text alone. A ".." cancels the name before it, is dropped at the root, and
// stays where nothing is left to cancel: "../x/.." gives "..". Trailing slashes go, except for the
// root itself.
TEST(Paths, CleanAndSplit) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"/a/b/../c/./d/", "/a/c/d"}, {"a//b", "a/b"}, {"/../x", "/x"}, {"../x/..", ".."}, {"", "."}, {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(fsx::clean(c.in), c.want) << c.in;
  EXPECT_EQ(fsx::dirName("/tmp/x/corvalin"), "/tmp/x");
  EXPECT_EQ(fsx::dirName("/corvalin"), "/");
  EXPECT_EQ(fsx::baseName("/tmp/x/corvalin"), "corvalin");
  EXPECT_EQ(fsx::join("/tmp/x/", "host.log"), "/tmp/x/host.log");
}

TEST(Paths, WriteAtomicReplacesWholeAndLeavesNoTemporary) {
  TempDir t;
  std::filesystem::create_directories(t.path);
  std::string target = (t.path / "config.json").string();
  EXPECT_EQ(fsx::writeAtomic(target, "first"), "");
  EXPECT_EQ(fsx::writeAtomic(target, "second, longer"), "");
  EXPECT_EQ(readAll(target), "second, longer");
  // A single entry means that the temporary file of neither write was left beside the target.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(t.path)) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
  // A folder that does not exist: an error, and nothing written.
  EXPECT_NE(fsx::writeAtomic((t.path / "missing" / "x.json").string(), "data"), "");
}
