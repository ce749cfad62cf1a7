#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/files.h"

// Dependencies point down: a folder includes only itself and the folders
// below it. The order, from the ground up, is the one the README states.
namespace {

namespace stdfs = std::filesystem;

const std::vector<std::string> kOrder = {"host", "net", "service", "store", "apps", "backup", "tray", "forms", "browser", "setup", "app"};

int rank(const std::string& folder) {
  auto it = std::find(kOrder.begin(), kOrder.end(), folder);
  return it == kOrder.end() ? -1 : static_cast<int>(it - kOrder.begin());
}

bool isSource(const stdfs::path& p) { return p.extension() == ".h" || p.extension() == ".cpp"; }

// Every quoted include of every source file under the declared folders, as
// "file: include".
std::vector<std::string> upwardIncludes(const stdfs::path& root) {
  static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> found;
  for (const std::string& folder : kOrder) {
    if (!stdfs::exists(root / folder)) continue;
    for (const auto& e : stdfs::recursive_directory_iterator(root / folder)) {
      if (!e.is_regular_file() || !isSource(e.path())) continue;
      std::istringstream lines(readAll(e.path()));
      std::string line;
      std::smatch m;
      while (std::getline(lines, line)) {
        if (!std::regex_search(line, m, include)) continue;
        std::string target = m[1];
        std::string top = target.substr(0, target.find('/'));
        std::string where = stdfs::relative(e.path(), root).generic_string() + ": " + target;
        // Includes name their folder; a bare name or an unknown folder
        // hides where the dependency points.
        if (target.find('/') == std::string::npos || rank(top) < 0) found.push_back(where + " (no declared folder)");
        else if (rank(top) > rank(folder)) found.push_back(where);
      }
    }
  }
  return found;
}

}  // namespace

TEST(Layering, NoFolderIncludesOneAboveIt) {
  stdfs::path root = CORVALIN_SOURCE_DIR;
  ASSERT_TRUE(stdfs::exists(root / "host")) << root;
  std::vector<std::string> up = upwardIncludes(root);
  std::string list;
  for (const auto& u : up) list += "  " + u + "\n";
  EXPECT_TRUE(up.empty()) << "includes pointing up:\n" << list;
}

TEST(Layering, EveryFolderWithSourcesIsDeclaredAndTheReadmeStatesTheOrder) {
  stdfs::path root = CORVALIN_SOURCE_DIR;
  for (const auto& e : stdfs::directory_iterator(root)) {
    std::string name = e.path().filename().string();
    if (!e.is_directory() || name == "tests" || name == "build" || name == "node_modules" || name[0] == '.') continue;
    bool hasSources = false;
    for (const auto& f : stdfs::recursive_directory_iterator(e.path()))
      if (f.is_regular_file() && isSource(f.path())) hasSources = true;
    if (hasSources) {
      EXPECT_GE(rank(name), 0) << name << "/ holds C++ but has no place in the order";
    }
  }
  std::string arrows;
  for (const auto& f : kOrder) arrows += (arrows.empty() ? "" : " → ") + f;
  EXPECT_NE(readAll(root / "README.md").find(arrows), std::string::npos) << "README does not state: " << arrows;
}

// The check itself finds a folder reaching up, and accepts one reaching down.
TEST(Layering, FindsAnIncludeThatPointsUp) {
  stdfs::path root = stdfs::temp_directory_path() / "corvalin-layering";
  stdfs::remove_all(root);
  stdfs::create_directories(root / "host");
  stdfs::create_directories(root / "forms");
  std::ofstream(root / "host" / "a.cpp") << "#include \"host/b.h\"\n  #  include \"forms/c.h\"\n#include <vector>\n";
  std::ofstream(root / "forms" / "c.h") << "#include \"host/a.h\"\n#include \"loose.h\"\n";
  EXPECT_EQ(upwardIncludes(root), (std::vector<std::string>{"host/a.cpp: forms/c.h", "forms/c.h: loose.h (no declared folder)"}));
  stdfs::remove_all(root);
}
