#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/index.h"

TEST(AppsExec, SplitsAsDesktopEntriesQuoteAndDropsFieldCodes) {
  struct Case {
    std::string exec;
    std::vector<std::string> want;
  } cases[] = {
      {"code %F", {"code"}},
      {"\"/opt/My App/run\" --new-window %U", {"/opt/My App/run", "--new-window"}},
      {"sh -c \"echo \\\"hi\\\" \\$HOME\"", {"sh", "-c", "echo \"hi\" $HOME"}},
      {"app 100%% --x=%u", {"app", "100%", "--x="}},
      {"app \"\" end", {"app", "", "end"}},
      {"  spaced\t out  ", {"spaced", "out"}},
      {"\"unclosed", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(apps::splitExec(c.exec), c.want) << c.exec;
}

TEST(AppsUrlFile, TakesOnlyAnHttpAddressOfItsSection) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"[InternetShortcut]\r\nURL=https://example.com/a?b=1\r\n", "https://example.com/a?b=1"},
      {"[{000214A0-0000-0000-C000-000000000046}]\nProp3=19,2\n[InternetShortcut]\nIDList=\nurl=HTTP://x.example\n", "HTTP://x.example"},
      {"[InternetShortcut]\nURL=file:///C:/Windows/System32/calc.exe\n", ""},
      {"[InternetShortcut]\nURL=javascript:alert(1)\n", ""},
      {"[Other]\nURL=https://example.com\n", ""},
      {"URL=https://example.com\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(apps::urlFileTarget(c.text), c.want) << c.text;
}

TEST(AppsIds, AreStableAndDifferByKindAndSource) {
  EXPECT_EQ(apps::appId("shortcut", "C:\\a.lnk"), apps::appId("shortcut", "C:\\a.lnk"));
  EXPECT_NE(apps::appId("shortcut", "C:\\a.lnk"), apps::appId("url", "C:\\a.lnk"));
  EXPECT_EQ(apps::appId("shortcut", "C:\\a.lnk").size(), 20u);
}

TEST(AppsPaths, OnlyAbsolutePathsWithoutControlCharactersAreOpened) {
  struct Case {
    std::string path;
    bool want;
  } cases[] = {
      {"C:\\Users\\me\\文档", true},
      {"d:/docs/report.xlsx", true},
      {"\\\\server\\share\\团队", true},
      {"\\\\server\\share", true},
      {"/home/me/文档", true},  // the POSIX build
      {"\\\\server", false},
      {"\\\\?\\C:\\x", false},
      {"\\\\.\\PhysicalDrive0", false},
      {"C:relative", false},
      {"relative\\path", false},
      {"C:\\a:stream", false},
      {"C:\\a\nb", false},
      {"", false},
      {std::string(32768, 'a').replace(0, 3, "C:\\"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(apps::pathShaped(c.path), c.want) << c.path;
}
