// Stages the thread-record race of MinGW's thread library in a fixed order
// and reports whether live threads ended up sharing a record.
//
//   threadprobe std    threads through std::thread(...).detach()
//   threadprobe task   threads through the product's task::detached
//
// Each round: thread A returns at once and is held inside its exit (a TLS
// callback placed before the library's own); A is detached, which recycles
// its record; B starts and takes that record; A's exit goes on and marks the
// record ended; B is detached, which recycles the record B still uses; C
// starts and takes it too. B and C then answer the same thread id. Prints
// one line: {"mode":"…","threads":N,"distinct":D,"ran":R}.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "host/task.h"

namespace {

std::atomic<DWORD> gHeldTid{0};
HANDLE gExiting = nullptr;  // A is inside its exit
HANDLE gGoOn = nullptr;     // A may finish it

void NTAPI holdExit(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_DETACH || GetCurrentThreadId() != gHeldTid) return;
  SetEvent(gExiting);
  WaitForSingleObject(gGoOn, 10000);
}

std::mutex gLock;
std::multiset<std::string> gIds;
int gRan = 0;
std::atomic<bool> gRelease{false};

void longLived() {
  {
    std::lock_guard<std::mutex> l(gLock);
    ++gRan;
  }
  while (!gRelease) Sleep(5);
  // Read late, after the records were handed out again.
  std::ostringstream id;
  id << std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> l(gLock);
    gIds.insert(id.str());
  }
  // Never returns: a thread whose record was handed to another may not end cleanly.
  for (;;) Sleep(1000);
}

}  // namespace

// Before the thread library's callback (.CRT$XLF): runs first at a thread's exit.
extern "C" __attribute__((section(".CRT$XLE"), used)) const PIMAGE_TLS_CALLBACK kHoldExit = holdExit;

int wmain(int argc, wchar_t** argv) {
  const bool useStd = argc > 1 && std::wcscmp(argv[1], L"std") == 0;
  gExiting = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  gGoOn = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const int rounds = 8;
  for (int i = 0; i < rounds; ++i) {
    DWORD aTid = 0;
    std::thread a, b, c;
    if (useStd) {
      a = std::thread([&aTid] { gHeldTid = aTid = GetCurrentThreadId(); });
    } else {
      std::atomic<DWORD> seen{0};
      task::detached([&seen] { gHeldTid = GetCurrentThreadId(); seen = gHeldTid.load(); });
      while (!seen) Sleep(1);
      aTid = seen;
    }
    if (WaitForSingleObject(gExiting, 10000) != WAIT_OBJECT_0) return 3;
    HANDLE aHandle = OpenThread(SYNCHRONIZE, FALSE, aTid);
    if (useStd) a.detach();
    if (useStd) b = std::thread(longLived); else task::detached(longLived);
    SetEvent(gGoOn);
    if (aHandle) {
      WaitForSingleObject(aHandle, 10000);
      CloseHandle(aHandle);
    }
    gHeldTid = 0;
    if (useStd) b.detach();
    if (useStd) {
      c = std::thread(longLived);
      c.detach();
    } else {
      task::detached(longLived);
    }
  }
  for (int i = 0; i < 500; ++i) {
    std::lock_guard<std::mutex> l(gLock);
    if (gRan == 2 * rounds) break;
    Sleep(10);
  }
  gRelease = true;
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> l(gLock);
      if (gIds.size() == static_cast<size_t>(gRan)) break;
    }
    Sleep(10);
  }
  std::lock_guard<std::mutex> l(gLock);
  std::set<std::string> distinct(gIds.begin(), gIds.end());
  std::printf("{\"mode\":\"%s\",\"threads\":%d,\"distinct\":%zu,\"ran\":%d}\n", useStd ? "std" : "task", 2 * rounds,
              distinct.size(), gRan);
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), 0);
  return 0;
}
