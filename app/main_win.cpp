/*
 * Converts the wide Windows command line to UTF-8 arguments for app::entry; if splitting it fails,
 * the list stays empty.
 */
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/entry.h"
#include "host/win/wstr.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv && i < argc; ++i) args.push_back(win::utf8(argv[i]));
  if (argv) LocalFree(argv);
  return app::entry(args);
}
