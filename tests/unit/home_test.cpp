/*
 * Checks how the app's files travel between an install folder and the legacy home, using real
 * files on disk. The fixture points the XDG variables and the app's paths, which are process-wide,
 * at a tree of its own, and must do so before the code under test runs. Tests then lay out files
 * on one or both sides, make the move and read the results back. migrateHome decides for itself
 * whether to move, while moveEntries is told its source and target; an empty string from
 * moveEntries or stashData means success.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "host/appinfo.h"
#include "host/home.h"
#include "tests/unit/files.h"

namespace stdfs = std::filesystem;

namespace {

// An installed copy in `install`, a legacy home under `xdg`, and the
// uninstall entry's stand-in naming (or not) the install folder.
struct Migration : ::testing::Test {
  stdfs::path root, install, legacy;
  void SetUp() override {
    root = stdfs::temp_directory_path() /
           ("corvalin-home-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted run may have left, and lets a test call SetUp again to start from
    // an empty tree.
    stdfs::remove_all(root);
    install = root / "install";
    stdfs::create_directories(install);
    setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "xdg-data").c_str(), 1);
    legacy = root / "xdg" / "Deskloom";
    app::Paths p = app::paths();
    p.exePath = (install / "corvalin").string();
    p.dataDir = install.string();
    app::setPaths(p);
  }
  void TearDown() override { stdfs::remove_all(root); }
  // The location is written with a trailing slash that the install path itself lacks, so a match
  // has to hold despite the different spelling.
  void registerInstall(const stdfs::path& where) {
    writeAll(root / "xdg-data" / "corvalin-uninstall" / "Deskloom.json",
             "{\"InstallLocation\": \"" + where.string() + "/\"}");
  }
  void fillLegacy() {
    writeAll(legacy / "config.json", "{\"ballX\": 1}");
    writeAll(legacy / "host.log", "old line\n");
    writeAll(legacy / "backup-state.json", "{}");
    writeAll(legacy / "backups" / "snap-1.json", "{\"v\":1}");
    writeAll(legacy / "profile" / "Default" / "Preferences", "{}");
  }
};

}  // namespace

TEST_F(Migration, InstalledCopyTakesTheFiveEntries) {
  fillLegacy();
  writeAll(install / "config.json", "{\"ballX\": 2}");
  writeAll(install / "host.log", "new line\n");
  registerInstall(install);
  home::migrateHome();
  EXPECT_EQ(app::dataDir(), install.string());
  EXPECT_EQ(readAll(install / "config.json"), "{\"ballX\": 2}");  // the target wins
  // rfind with position 0 tests for a prefix. The two logs are joined, the install folder's lines
  // first and the legacy ones after them; the "data migrated" line checked next can only come
  // later still.
  EXPECT_EQ(readAll(install / "host.log").rfind("new line\nold line\n", 0), 0u);
  EXPECT_NE(readAll(install / "host.log").find("data migrated "), std::string::npos);
  EXPECT_TRUE(stdfs::exists(install / "backups" / "snap-1.json"));
  EXPECT_TRUE(stdfs::exists(install / "profile" / "Default" / "Preferences"));
  EXPECT_TRUE(stdfs::exists(install / "backup-state.json"));
  // Emptied, the legacy home itself goes.
  EXPECT_FALSE(stdfs::exists(legacy));
}

TEST_F(Migration, NothingMovesUnlessEveryConditionHolds) {
  struct Case {
    const char* name;
    std::function<void(Migration&)> arrange;
  } cases[] = {
      {"portable copy", [](Migration& m) { m.registerInstall(m.root / "elsewhere"); }},
      {"no uninstall entry", [](Migration&) {}},
      {"profile already here",
       [](Migration& m) {
         m.registerInstall(m.install);
         stdfs::create_directories(m.install / "profile");
       }},
      {"data directory is the legacy home",
       [](Migration& m) {
         m.registerInstall(m.install);
         // The added "." spells the legacy home differently, so a plain string comparison would
         // not recognise it.
         app::setDataDir((m.legacy / "." ).string());
       }},
  };
  for (auto& c : cases) {
    // Rebuilds the tree and resets the app's paths, so that no case inherits the uninstall entry,
    // profile folder or data directory arranged by the one before.
    SetUp();
    fillLegacy();
    c.arrange(*this);
    // Read after arrange, because the last case changes the data directory itself.
    std::string before = app::dataDir();
    home::migrateHome();
    EXPECT_TRUE(stdfs::exists(legacy / "config.json")) << c.name;
    EXPECT_TRUE(stdfs::exists(legacy / "profile")) << c.name;
    EXPECT_EQ(app::dataDir(), before) << c.name;
  }
}

TEST_F(Migration, UninstallStashAndEmptyLegacyHomeRemoved) {
  writeAll(install / "config.json", "{}");
  writeAll(install / "backups" / "a.json", "x");
  writeAll(install / "unrelated.txt", "stay");
  EXPECT_EQ(home::stashData(), "");
  EXPECT_TRUE(stdfs::exists(legacy / "config.json"));
  EXPECT_TRUE(stdfs::exists(legacy / "backups" / "a.json"));
  EXPECT_TRUE(stdfs::exists(install / "unrelated.txt"));

  // Back again: the legacy home is left empty.
  EXPECT_EQ(home::moveEntries(legacy.string(), install.string()), "");
  // Unlike migrateHome, moveEntries leaves the emptied source folder in place; is_empty would
  // throw if it were gone.
  EXPECT_TRUE(stdfs::is_empty(legacy));
}

// data.db moves with its write-ahead log; one already at the target is set
// aside with its own log, never paired with the arriving database.
TEST_F(Migration, TheDataHomeMovesWithItsLog) {
  writeAll(install / "data.db", "new db");
  writeAll(install / "data.db-wal", "new wal");
  writeAll(legacy / "data.db", "old db");
  writeAll(legacy / "data.db-wal", "old wal");
  EXPECT_EQ(home::stashData(), "");
  EXPECT_EQ(readAll(legacy / "data.db"), "new db");
  EXPECT_EQ(readAll(legacy / "data.db-wal"), "new wal");
  EXPECT_FALSE(stdfs::exists(install / "data.db"));
  EXPECT_FALSE(stdfs::exists(install / "data.db-wal"));
  std::vector<std::string> aside;
  for (const auto& e : stdfs::directory_iterator(legacy)) {
    std::string n = e.path().filename().string();
    // The final dot keeps out "data.db" and "data.db-wal", the pair that has just arrived, and
    // matches only names given to files set aside.
    if (n.rfind("data.db.", 0) == 0) aside.push_back(n);
  }
  // Directory order is unspecified. After sorting, the database comes first, since a name sorts
  // before the same name with "-wal" added.
  std::sort(aside.begin(), aside.end());
  ASSERT_EQ(aside.size(), 2u);
  EXPECT_EQ(readAll(legacy / aside[0]), "old db");
  EXPECT_EQ(aside[1], aside[0] + "-wal");
  EXPECT_EQ(readAll(legacy / aside[1]), "old wal");

  // A log left beside no database is moved out of the way of the one arriving.
  writeAll(install / "data.db-wal", "stray");
  EXPECT_EQ(home::moveEntries(legacy.string(), install.string()), "");
  EXPECT_EQ(readAll(install / "data.db"), "new db");
  EXPECT_EQ(readAll(install / "data.db-wal"), "new wal");
}

TEST_F(Migration, MoveToAnUncreatableFolderFails) {
  fillLegacy();
  // A regular file cannot hold a subfolder, so creating the target fails whatever rights the test
  // runs with.
  writeAll(root / "blocker", "a file where a folder should be");
  EXPECT_NE(home::moveEntries(legacy.string(), (root / "blocker" / "sub").string()), "");
  EXPECT_TRUE(stdfs::exists(legacy / "config.json"));
}

// Across file systems a rename fails; the entries are copied, kept whole, and
// the sources removed.
TEST(HomeMove, AcrossVolumesCopiesThenRemoves) {
  stdfs::path shm = "/dev/shm";
  stdfs::path disk = stdfs::temp_directory_path();
  struct stat a{}, b{};
  // On one file system a rename would simply succeed and the copying would go untested, so equal
  // device numbers skip the test, as does a path that cannot be read.
  if (::stat(shm.c_str(), &a) != 0 || ::stat(disk.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system here";
  stdfs::path from = shm / "corvalin-move-src", to = disk / "corvalin-move-dst";
  stdfs::remove_all(from);
  stdfs::remove_all(to);
  writeAll(from / "config.json", "{\"ballX\": 1}");
  writeAll(from / "host.log", "old line\n");
  writeAll(from / "backups" / "backup-1.json", std::string(300000, 'x'));
  writeAll(from / "profile" / "Default" / "Preferences", "{}");
  // Owner-only access differs from the mode a new file commonly gets, so the check below shows
  // that the copy carries the permissions over.
  stdfs::permissions(from / "backups" / "backup-1.json", stdfs::perms::owner_read | stdfs::perms::owner_write);
  writeAll(to / "host.log", "new line\n");
  EXPECT_EQ(home::moveEntries(from.string(), to.string()), "");
  EXPECT_EQ(readAll(to / "config.json"), "{\"ballX\": 1}");
  // The exact match also shows that moveEntries joins the logs without adding a line of its own.
  EXPECT_EQ(readAll(to / "host.log"), "new line\nold line\n");
  EXPECT_EQ(readAll(to / "backups" / "backup-1.json"), std::string(300000, 'x'));
  EXPECT_EQ(stdfs::status(to / "backups" / "backup-1.json").permissions() & stdfs::perms::all,
            stdfs::perms::owner_read | stdfs::perms::owner_write);
  EXPECT_TRUE(stdfs::exists(to / "profile" / "Default" / "Preferences"));
  EXPECT_TRUE(stdfs::is_empty(from));
  stdfs::remove_all(from);
  stdfs::remove_all(to);
}

TEST(HomePaths, SamePathIgnoresCaseAndRedundancy) {
  EXPECT_TRUE(home::samePath("/Users/Me/Deskloom/", "/users/me/./deskloom"));
  // A path that merely begins with the other is a different folder.
  EXPECT_FALSE(home::samePath("/users/me/deskloom2", "/users/me/deskloom"));
}
