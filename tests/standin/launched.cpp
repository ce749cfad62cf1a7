// A program for the quick bar's launch tests: each start appends one JSON
// line to started.log beside it, with the arguments as the C runtime splits
// them and the working folder, then exits.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "tests/standin/appendline.h"
#include "tests/standin/jsonline.h"


int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string line = "{\"args\":[";
  for (int i = 1; i < argc; i++) line += (i > 1 ? "," : "") + json(argv[i]);
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  line += "],\"cwd\":" + json(cwd) + "}\n";
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring log = self;
  log = log.substr(0, log.rfind(L'\\') + 1) + L"started.log";
  appendLine(log, L"corvalin-standin-app-log", line);
  LocalFree(argv);
  return 0;
}
