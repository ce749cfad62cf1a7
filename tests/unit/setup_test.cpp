#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/appinfo.h"
#include "host/home.h"
#include "setup/install.h"
#include "tests/unit/files.h"

namespace stdfs = std::filesystem;

namespace {

// Splits at CR LF and marks a tail that lacks one, so a badly ended line fails the comparisons:
// "a\r\nb" gives "a" and "b<no CR LF>". A final CR LF adds no empty entry, which keeps the
// expected count at seven.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t e = s.find("\r\n", pos);
    if (e == std::string::npos) {
      out.push_back(s.substr(pos) + "<no CR LF>");
      break;
    }
    out.push_back(s.substr(pos, e - pos));
    pos = e + 2;
  }
  return out;
}

// What cmd makes of a script line with delayed expansion: "%NAME%" first
// (any of them is a fault here), then "!NAME!", whose value is not read again.
std::string expand(const std::string& line, const std::string& dirVar) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '%') return "<% expansion in " + line + ">";
    if (line[i] != '!') {
      out += line[i];
      continue;
    }
    size_t e = line.find('!', i + 1);
    std::string name = line.substr(i + 1, e - i - 1);
    out += name == setup::kDirVariable ? dirVar : "<" + name + ">";
    i = e;
  }
  return out;
}

}  // namespace

TEST(UninstallScript, RemovesOnlyOurNamesFromExactlyTheFolderItIsHanded) {
  std::string script = setup::uninstallScript();
  for (unsigned char ch : script) EXPECT_LT(ch, 0x80) << "the script holds only ASCII";
  std::vector<std::string> l = lines(script);
  ASSERT_EQ(l.size(), 9u) << script;
  EXPECT_EQ(l[0], "@setlocal EnableDelayedExpansion");
  EXPECT_EQ(l[1], std::string("@if not defined ") + setup::kDirVariable + " (del \"%~f0\" & exit /b)");
  EXPECT_EQ(l[2], "@ping -n 4 127.0.0.1 >nul");
  EXPECT_EQ(l[4], "@ping -n 4 127.0.0.1 >nul");
  EXPECT_EQ(l[6], "@ping -n 8 127.0.0.1 >nul");
  EXPECT_EQ(l[8], "@del \"%~f0\"");
  EXPECT_EQ(l[3], l[5]);
  EXPECT_EQ(l[3], l[7]);
  // Whatever the folder is called, every quoted name after expansion is the
  // folder itself or one of our names inside it; it is removed only when empty.
  for (const std::string dir : {"C:\\Apps\\Cor valin", "C:\\T\\工具%USERNAME%箱\\inst", "C:\\T\\工具%箱\\inst",
                                "C:\\A&B ^(x) !y!", "C:\\Apps\\50\xEF\xBC\xBCinst"}) {
    SCOPED_TRACE(dir);
    std::string removal = expand(l[3], dir);
    EXPECT_EQ(removal.find("/s"), std::string::npos);
    std::string rd = " & rd \"" + dir + "\" 2>nul";
    ASSERT_GE(removal.size(), rd.size());
    EXPECT_EQ(removal.substr(removal.size() - rd.size()), rd) << removal;
    std::string expected = "@del /f /q";
    for (const std::string& n : setup::ownNames()) expected += " \"" + dir + "\\" + n + "\"";
    EXPECT_EQ(removal.substr(0, removal.size() - rd.size()), expected + " 2>nul");
  }
}

TEST(UninstallScript, OwnNamesAreOnlyTheProgramItsCompanionsAndOurTemporaryFiles) {
  for (const std::string& n : setup::ownNames()) {
    // rfind with position 0 can match only at the start, so these are prefix tests.
    bool ours = n.rfind("Corvalin.exe", 0) == 0 || n.rfind("Deskloom.exe", 0) == 0 || n.rfind(".wprobe", 0) == 0 ||
                n.find(".json.tmp") != std::string::npos;
    EXPECT_TRUE(ours) << n;
    // Each name is appended to the folder and a backslash; a separator inside it could point the
    // delete at another folder.
    EXPECT_EQ(n.find_first_of("\\/"), std::string::npos) << n;
  }
}

TEST(InstallDir, RefusesRelativeRootsReservedFoldersAndTheLegacyHome) {
  const std::string legacy = "C:\\Users\\me\\AppData\\Roaming\\Deskloom";
  const std::vector<std::string> reserved = {"C:\\Users\\me", "C:\\Users\\me\\Documents", "D:\\Sync\\Desktop",
                                             "C:\\Windows"};
  struct Case {
    const char* dir;
    bool ok;
  };
  const Case windows[] = {
      {"C:\\Apps\\Cor valin", true},
      {"c:/apps/corvalin", true},
      {"\\\\srv\\share\\Corvalin", true},
      {"C:\\Users\\me\\Documents\\Corvalin", true},
      {"C:\\Users\\me\\AppData\\Local\\Deskloom", true},
      {"Apps\\Corvalin", false},          // relative
      {"C:Apps", false},                  // relative to the drive's current folder
      {"\\Apps\\Corvalin", false},        // no drive
      {"C:\\", false},                    // drive root
      {"D:\\Tools\\..", false},           // the root again
      {"\\\\srv\\share", false},          // share root
      {"\\\\srv", false},
      {"C:\\Users\\ME\\", false},         // the profile folder
      {"c:\\users\\me\\documents", false},
      {"D:\\Sync\\Desktop", false},       // a redirected known folder
      {"C:\\Users\\me\\AppData\\Roaming\\Deskloom", false},
      {"C:\\Users\\me\\AppData\\Roaming\\deskloom\\sub", false},
      {"C:\\Users\\me\\AppData\\Roaming", false},  // holds the legacy home
      {"C:\\Users\\me\\AppData\\Roaming\\Deskloom2", true},
  };
  for (const Case& c : windows) {
    // An empty answer means the folder is accepted. Reserved folders are refused themselves but
    // not what lies below them (Documents\Corvalin passes), while the legacy home is refused
    // together with its parent and its subfolders. Deskloom2 passes because it merely shares
    // leading letters with it.
    std::string why = setup::installDirProblem(c.dir, legacy, reserved, true);
    EXPECT_EQ(why.empty(), c.ok) << c.dir << ": " << why;
  }
  const Case posix[] = {
      {"/opt/corvalin", true}, {"opt/corvalin", false}, {"/", false}, {"/home/me", false},
      {"/home/me/.config/Deskloom/x", false}, {"/home/me/apps/corvalin", true},
  };
  for (const Case& c : posix) {
    // The last argument is false here for POSIX paths and true above for Windows ones.
    std::string why = setup::installDirProblem(c.dir, "/home/me/.config/Deskloom", {"/home/me"}, false);
    EXPECT_EQ(why.empty(), c.ok) << c.dir << ": " << why;
  }
}

namespace {

struct Stash : ::testing::Test {
  stdfs::path root, install, legacy;
  void SetUp() override {
    root = stdfs::temp_directory_path() /
           ("corvalin-stash-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The folder name depends only on the test's name, so a run that died before TearDown leaves
    // files that would mix with this one.
    stdfs::remove_all(root);
    install = root / "install";
    stdfs::create_directories(install);
    // Must precede the stashData calls: the tests expect the data to land under this folder, not
    // in the real user's configuration.
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    legacy = root / "xdg" / "Deskloom";
    app::Paths p = app::paths();
    p.exePath = (install / "corvalin").string();
    p.installDir = install.string();
    p.dataDir = install.string();
    app::setPaths(p);
  }
  void TearDown() override { stdfs::remove_all(root); }
  // Writes one complete data set, with `mark` in every file, so that a later read tells which
  // generation a file came from.
  void fill(const stdfs::path& dir, const std::string& mark) {
    writeAll(dir / "config.json", "{\"mark\":\"" + mark + "\"}");
    writeAll(dir / "host.log", mark + " line\n");
    writeAll(dir / "backup-state.json", mark);
    writeAll(dir / "backups" / "snap.json", mark);
    writeAll(dir / "profile" / "Default" / "Tasks", mark);
  }
  // Entries of `dir` whose name is `name` followed by "." and a time.
  std::vector<stdfs::path> aside(const stdfs::path& dir, const std::string& name) {
    std::vector<stdfs::path> out;
    // The added "." keeps the live entry out: "config.json" doesn't start with "config.json.",
    // only a copy set aside does.
    for (auto& e : stdfs::directory_iterator(dir))
      if (e.path().filename().string().rfind(name + ".", 0) == 0) out.push_back(e.path());
    return out;
  }
};

}  // namespace

TEST_F(Stash, AnOlderLegacyDataSetIsKeptAsideAndNothingStaysBehind) {
  fill(legacy, "older");
  fill(install, "current");
  // Not part of the data set that fill writes, so it must still be in the install folder
  // afterwards.
  writeAll(install / "notes.txt", "the user's");
  ASSERT_EQ(home::stashData(), "");
  for (const char* n : {"config.json", "host.log", "backup-state.json", "backups", "profile"})
    EXPECT_FALSE(stdfs::exists(install / n)) << n << " stayed in the install folder";
  EXPECT_EQ(readAll(install / "notes.txt"), "the user's");
  EXPECT_EQ(readAll(legacy / "profile" / "Default" / "Tasks"), "current");
  EXPECT_EQ(readAll(legacy / "backups" / "snap.json"), "current");
  EXPECT_EQ(readAll(legacy / "config.json"), "{\"mark\":\"current\"}");
  // The log is joined, older lines first, rather than set aside, which is why the loop below
  // leaves host.log out.
  EXPECT_EQ(readAll(legacy / "host.log"), "older line\ncurrent line\n");
  for (const char* n : {"config.json", "backup-state.json", "backups", "profile"}) {
    auto kept = aside(legacy, n);
    // ASSERT rather than EXPECT, since kept[0] is read next and an empty vector has no such
    // element.
    ASSERT_EQ(kept.size(), 1u) << n;
    EXPECT_TRUE(stdfs::exists(kept[0])) << n;
  }
  EXPECT_EQ(readAll(aside(legacy, "profile")[0] / "Default" / "Tasks"), "older");
  EXPECT_EQ(readAll(aside(legacy, "backups")[0] / "snap.json"), "older");

  // A second uninstall later keeps all three generations.
  fill(install, "newest");
  ASSERT_EQ(home::stashData(), "");
  EXPECT_EQ(readAll(legacy / "profile" / "Default" / "Tasks"), "newest");
  // "older" and "current" are now both aside and "newest" is live.
  EXPECT_EQ(aside(legacy, "profile").size(), 2u);
}

TEST_F(Stash, OntoItselfDeletesNothing) {
  fill(legacy, "only");
  // Makes the data folder the legacy home itself, so source and destination are one.
  app::setDataDir(legacy.string());
  EXPECT_EQ(home::stashData(), "");
  // The same folder spelled with a "." step and a trailing separator: comparing the strings alone
  // would miss it. Here a non-empty answer is the expected refusal.
  EXPECT_NE(home::moveEntries(legacy.string(), (root / "xdg" / "." / "Deskloom" / "").string(), home::Keep::Both), "");
  EXPECT_NE(home::moveEntries(legacy.string(), legacy.string()), "");
  EXPECT_EQ(readAll(legacy / "config.json"), "{\"mark\":\"only\"}");
  // A log appended to itself would show its line twice.
  EXPECT_EQ(readAll(legacy / "host.log"), "only line\n");
  EXPECT_EQ(readAll(legacy / "profile" / "Default" / "Tasks"), "only");
}

TEST(TreeDifference, NamesTheFirstFileMissingExtraOrChanged) {
  stdfs::path root = stdfs::temp_directory_path() / "corvalin-treediff";
  stdfs::remove_all(root);
  struct Case {
    const char* name;
    std::function<void(const stdfs::path&)> change;  // applied to the copy
    std::string want;                                // empty: the same
  };
  const Case cases[] = {
      {"identical", [](const stdfs::path&) {}, ""},
      {"one byte changed", [](const stdfs::path& b) { writeAll(b / "Default" / "Tasks", "tasKs"); }, "内容不同 Default/Tasks"},
      {"cut short", [](const stdfs::path& b) { writeAll(b / "Default" / "Tasks", "tas"); }, "内容不同 Default/Tasks"},
      {"missing", [](const stdfs::path& b) { stdfs::remove(b / "Local State"); }, "缺少 Local State"},
      {"extra", [](const stdfs::path& b) { writeAll(b / "Default" / "extra", ""); }, "多出 Default/extra"},
      {"empty file kept empty", [](const stdfs::path& b) { writeAll(b / "empty", "x"); }, "内容不同 empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(root);
    stdfs::path a = root / "a", b = root / "b";
    for (const stdfs::path& d : {a, b}) {
      writeAll(d / "Default" / "Tasks", "tasks");
      writeAll(d / "Local State", "{}");
      writeAll(d / "empty", "");
    }
    c.change(b);
    EXPECT_EQ(setup::treeDifference(a.string(), b.string()), c.want);
  }
  // Single files compare as themselves.
  EXPECT_EQ(setup::treeDifference((root / "a" / "Local State").string(), (root / "b" / "Local State").string()), "");
  EXPECT_EQ(setup::treeDifference((root / "a" / "empty").string(), (root / "b" / "empty").string()), "内容不同 ");
  EXPECT_EQ(setup::treeDifference((root / "nowhere").string(), (root / "b").string()).rfind("缺少 ", 0), 0u);
  stdfs::remove_all(root);
}

TEST_F(Stash, CarryingCopiesEachEntryWholeLeavesTheOriginalAndNeverOverwrites) {
  stdfs::path from = root / "Downloads";
  fill(from, "portable");
  writeAll(install / "backups" / "mine.json", "the installation's own");
  std::vector<std::string> skipped;
  ASSERT_EQ(setup::carryData(from.string(), install.string(), skipped), "");
  EXPECT_EQ(skipped, std::vector<std::string>{"backups"});
  EXPECT_EQ(readAll(install / "profile" / "Default" / "Tasks"), "portable");
  EXPECT_EQ(readAll(install / "backup-state.json"), "portable");
  EXPECT_EQ(readAll(install / "backups" / "mine.json"), "the installation's own");
  EXPECT_FALSE(stdfs::exists(install / "backups" / "snap.json"));
  // The settings travel as the loaded record, the log stays where it was written.
  EXPECT_FALSE(stdfs::exists(install / "config.json"));
  EXPECT_EQ(readAll(install / "host.log").find("portable"), std::string::npos);
  for (const char* n : {"config.json", "host.log", "backup-state.json", "backups", "profile"})
    EXPECT_TRUE(stdfs::exists(from / n)) << n << " left the original";
  for (auto& e : stdfs::directory_iterator(install))
    EXPECT_EQ(e.path().filename().string().find(".carrying"), std::string::npos) << e.path();
  // Onto itself: nothing happens.
  skipped.clear();
  EXPECT_EQ(setup::carryData(install.string(), install.string(), skipped), "");
  EXPECT_TRUE(skipped.empty());
}

TEST_F(Stash, OfferedOnlyForACopyWithDataElsewhere) {
  stdfs::path from = root / "Downloads";
  EXPECT_FALSE(setup::offerCarry(from.string()));
  writeAll(from / "config.json", "{}");
  EXPECT_FALSE(setup::offerCarry(from.string())) << "settings alone travel anyway";
  writeAll(from / "profile" / "Default" / "Tasks", "t");
  EXPECT_TRUE(setup::offerCarry(from.string()));
  fill(legacy, "older");
  EXPECT_FALSE(setup::offerCarry(legacy.string()));
  fill(install, "here");
  EXPECT_FALSE(setup::offerCarry(install.string()));
}
