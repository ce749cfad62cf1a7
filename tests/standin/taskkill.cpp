// taskkill.exe for the Wine prefix: Wine's own rejects /T. Handles what the
// host asks for, "/PID <id> [/T] [/F]", ending the process and, with /T, its
// descendants found through the parent links of a process snapshot.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "appendline.h"

namespace {

// The two facts tree needs to decide descent: whose child a process says it is, and when it
// started.
struct Proc {
  DWORD parent = 0;
  // A FILETIME as one number. Zero means the time could not be read, and tree then accepts the
  // parent link unchecked.
  ULONGLONG created = 0;
};

ULONGLONG creationTime(DWORD pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return 0;
  FILETIME c{}, e{}, k{}, u{};
  ULONGLONG t = 0;
  // The high half counts units of 2^32, so high 1 and low 5 give 4294967301 and two start times
  // compare as plain integers.
  if (GetProcessTimes(h, &c, &e, &k, &u)) t = (static_cast<ULONGLONG>(c.dwHighDateTime) << 32) | c.dwLowDateTime;
  CloseHandle(h);
  return t;
}

// Maps each process id to its parent and start time. On failure the map is empty, so wmain reports
// each requested id as not found.
std::map<DWORD, Proc> snapshot() {
  std::map<DWORD, Proc> out;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W e{};
  // Process32FirstW fails unless the structure's size is set beforehand.
  e.dwSize = sizeof e;
  for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
    out[e.th32ProcessID] = {e.th32ParentProcessID, creationTime(e.th32ProcessID)};
  }
  CloseHandle(snap);
  return out;
}

// A child started before its "parent" only inherited a recycled parent id.
std::vector<DWORD> tree(DWORD root, const std::map<DWORD, Proc>& procs) {
  // The result doubles as a breadth-first queue that grows while it is walked, hence the index
  // instead of an iterator. If 10 started 20 and 30, and 20 started 40, it ends as 10, 20, 30, 40,
  // and wmain ends them from the back.
  std::vector<DWORD> out{root};
  // Ids already queued are skipped, so a loop of parent links cannot keep the walk going.
  std::set<DWORD> seen{root};
  for (size_t i = 0; i < out.size(); ++i) {
    auto self = procs.find(out[i]);
    for (const auto& [pid, p] : procs) {
      if (p.parent != out[i] || seen.count(pid)) continue;
      if (self != procs.end() && p.created && self->second.created && p.created < self->second.created) continue;
      seen.insert(pid);
      out.push_back(pid);
    }
  }
  return out;
}

void note(const wchar_t* line) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut short, so nothing is logged.
  if (!n || n >= MAX_PATH) return;
  std::wstring p(path, n);
  p = p.substr(0, p.find_last_of(L'\\') + 1) + L"taskkill-standin.log";
  int len = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(len > 0 ? len - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line, -1, s.data(), len, nullptr, nullptr);
  appendLine(p, L"Local\\CorvalinTaskkillLog", s + "\r\n");
}

bool is(const wchar_t* a, const wchar_t* flag) { return (a[0] == L'/' || a[0] == L'-') && _wcsicmp(a + 1, flag) == 0; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Logged before parsing, so calls rejected below leave a line too.
  note(GetCommandLineW());
  std::vector<DWORD> pids;
  bool treeToo = false;
  for (int i = 1; i < argc; ++i) {
    if (is(argv[i], L"PID") && i + 1 < argc) {
      wchar_t* end = nullptr;
      unsigned long v = std::wcstoul(argv[++i], &end, 10);
      // "12x" stops at the x, while "abc", an empty value and 0 all give zero.
      if (!end || *end || !v) {
        std::fwprintf(stderr, L"ERROR: Invalid syntax. Value expected for '/PID'.\n");
        return 1;
      }
      pids.push_back(static_cast<DWORD>(v));
    } else if (is(argv[i], L"T")) {
      treeToo = true;
    } else if (is(argv[i], L"F")) {
      // Always forced: nothing here asks a process to close itself.
    } else {
      std::fwprintf(stderr, L"ERROR: Invalid argument/option - '%ls'.\n", argv[i]);
      return 1;
    }
  }
  if (pids.empty()) {
    std::fwprintf(stderr, L"ERROR: Invalid syntax. Neither /FI nor /PID nor /IM were specified.\n");
    return 1;
  }
  // Taken once before anything is ended, so all requested ids are resolved against the same parent
  // links.
  auto procs = snapshot();
  int failed = 0;
  for (DWORD root : pids) {
    if (!procs.count(root)) {
      std::fwprintf(stderr, L"ERROR: The process \"%lu\" not found.\n", root);
      ++failed;
      continue;
    }
    std::vector<DWORD> all = treeToo ? tree(root, procs) : std::vector<DWORD>{root};
    // Leaves first, as Windows does, so no child outlives its parent's end.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, *it);
      bool ok = h && TerminateProcess(h, 1);
      if (h) CloseHandle(h);
      if (!ok) {
        std::fwprintf(stderr, L"ERROR: The process with PID %lu could not be terminated.\n", *it);
        ++failed;
      } else if (*it == root) {
        std::fwprintf(stdout, L"SUCCESS: The process with PID %lu has been terminated.\n", *it);
      } else {
        std::fwprintf(stdout, L"SUCCESS: The process with PID %lu (child process of PID %lu) has been terminated.\n", *it,
                      procs[*it].parent);
      }
    }
  }
  // One failure is enough for 128, even if other processes were ended; syntax errors have already
  // returned 1.
  return failed ? 128 : 0;
}
