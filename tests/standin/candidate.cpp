// A stand-in for a downloaded update that misbehaves on purpose, for the
// updater's tests. What it does is the word after the last "CORVALIN-TRIAL:"
// in its own file, so one build serves every case: a test appends a trailer.
// Whatever it does, it first appends that word to "trial-ran.txt" beside
// itself, so a test can tell whether it was ever started.
//
//   ok       answers --probe as this application, version 1.9.1
//   foreign  answers as another application
//   exit1    answers, then exits with code 1
//   hang     never answers
//   child    answers and exits, leaving a child that holds its output
//   flood    writes 1 MiB before answering
//
// "--hold <file>" (Windows) opens the file without delete sharing and waits,
// so it cannot be renamed; "--sleep" only waits (the child of "child").
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

std::string selfPath() {
#ifdef _WIN32
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  int len = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(), len, nullptr, nullptr);
  return out;
#else
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
#endif
}

std::string mode(const std::string& self) {
  std::ifstream f(self, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string all = ss.str();
  size_t at = all.rfind("CORVALIN-TRIAL:");
  if (at == std::string::npos) return "ok";
  std::string m = all.substr(at + 15);
  while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ')) m.pop_back();
  return m;
}

void sleepLong() { std::this_thread::sleep_for(std::chrono::minutes(10)); }

void answer(const char* app, const char* version) {
  std::printf("{\"app\":\"%s\",\"version\":\"%s\"}\n", app, version);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--sleep") == 0) {
    sleepLong();
    return 0;
  }
#ifdef _WIN32
  if (argc >= 3 && std::strcmp(argv[1], "--hold") == 0) {
    int n = MultiByteToWideChar(CP_ACP, 0, argv[2], -1, nullptr, 0);
    std::wstring path(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, argv[2], -1, path.data(), n);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::printf(h == INVALID_HANDLE_VALUE ? "failed\n" : "holding\n");
    std::fflush(stdout);
    sleepLong();
    return 0;
  }
#endif
  const std::string self = selfPath();
  const std::string m = mode(self);
  size_t slash = self.find_last_of("/\\");
  std::ofstream(self.substr(0, slash + 1) + "trial-ran.txt", std::ios::app) << m << "\n";

  if (m == "hang") sleepLong();
  if (m == "foreign") {
    answer("otherapp", "1.9.1");
    return 0;
  }
  if (m == "flood") {
    std::string block(1024, 'x');
    for (int i = 0; i < 1024; ++i) std::fwrite(block.data(), 1, block.size(), stdout);
  }
  answer("deskloom", "1.9.1");
  if (m == "exit1") return 1;
  if (m == "child") {
#ifdef _WIN32
    wchar_t buf[32768];
    GetModuleFileNameW(nullptr, buf, 32768);
    std::wstring cmd = L"\"" + std::wstring(buf) + L"\" --sleep";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(buf, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
#else
    if (fork() == 0) sleepLong();
#endif
  }
  return 0;
}
