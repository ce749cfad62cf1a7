/*
 * Calls the host's request handlers directly, with no server or socket, and checks both the reply
 * and what it left in the settings, the current form, the log and a fake desktop that records
 * calls. Three plain table tests come first, for addresses, command lines and the installed check.
 * The route tests share a fixture, because settings, form, data directory and fake desktop are
 * process-wide and would leak from one test into the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/routes.h"
#include "forms/mode.h"
#include "host/appinfo.h"
#include "host/config.h"
#include "host/process.h"
#include "service/desktop.h"
#include "setup/install.h"
#include "tests/unit/fake_desktop.h"
#include "tray/status.h"

namespace {

// Fills in method and body alone. There is no path or header, so Host, Origin and method checks
// made by a dispatcher play no part here.
http::Response call(void (*handler)(const http::Request&, http::Response&), const std::string& method,
                    const std::string& body = "") {
  http::Request req;
  req.method = method;
  req.body = body;
  http::Response res;
  handler(req, res);
  return res;
}

struct HostRoutes : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    // Named after the running test, so each test in this fixture reads its own settings and log.
    dir = std::filesystem::temp_directory_path() /
          ("corvalin-hostroutes-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir);
    app::setDataDir(dir.string());
    config::modify([](config::Settings& s) { s = config::Settings{}; });
    mode::record(mode::Form::Full);
    // Cleared last, so anything the reset above made the fake record is not counted in the test.
    fake::desktop() = {};
  }
  void TearDown() override {
    // ConcurrentChangesRunOneAfterAnother leaves a callback here that refers to locals of the test
    // body. Those are gone by now, so the callback must not outlive the test.
    fake::desktop() = {};
    std::filesystem::remove_all(dir);
  }
  // Reads the whole log afresh. A file that cannot be opened gives an empty string, so a search
  // for an expected line fails rather than throws.
  std::string log() {
    std::ifstream f(dir / "host.log");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

}  // namespace

TEST(OpenAddress, Table) {
  struct Case {
    // A std::string rather than a C string, so the row with an embedded NUL keeps all 10 of its
    // bytes.
    std::string in;
    std::string want;  // empty: refused
  } cases[] = {
      {"https://example.com/a?b=c", "https://example.com/a?b=c"},
      {"  HTTP://Example.com/X  ", "HTTP://Example.com/X"},  // scheme in capitals, passed on unchanged
      {"http://", "http://"},
      {"ftp://example.com", ""},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"http://a b", ""},
      {"http://a\tb", ""},
      {std::string("http://a\0b", 10), ""},
      {"https://x/\r\n", "https://x/"},  // trailing breaks are trimmed away
      {"https://x/\nfoo", ""},
      {"https://" + std::string(2040, 'a'), "https://" + std::string(2040, 'a')},   // 2048 bytes
      {"https://" + std::string(2041, 'a'), ""},                                    // 2049 bytes
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::acceptedAddress(c.in), c.want) << c.in.substr(0, 40);
}

// Backslashes are doubled only where a quote follows. The one ending "dir\" becomes two before the
// closing quote, the one before a quote in a\"b becomes three, and those in C:\no\space stay as
// they are. An empty argument needs "" or it would vanish from the line.
TEST(CommandLine, QuotesAsTheRuntimeParses) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"a", "b"}, R"(x.exe a b)"},
      {{""}, R"(x.exe "")"},
      {{"with space"}, R"(x.exe "with space")"},
      {{R"(C:\Program Files\dir\)"}, R"(x.exe "C:\Program Files\dir\\")"},
      {{R"(say "hi")"}, R"(x.exe "say \"hi\"")"},
      {{R"(a\"b)"}, R"(x.exe "a\\\"b")"},
      {{R"(C:\no\space)"}, R"(x.exe C:\no\space)"},
      {{"--user-data-dir=C:\\Users\\Zoë Li\\AppData\\Deskloom\\profile"},
       "x.exe \"--user-data-dir=C:\\Users\\Zoë Li\\AppData\\Deskloom\\profile\""},
  };
  for (const auto& c : cases) EXPECT_EQ(proc::quoteCommandLine("x.exe", c.args), c.want);
}

// Letter case and a trailing slash on the install directory do not matter, but both the directory
// and the file name have to fit: other.exe in the right place is still not the installed program.
TEST(Installed, ComparesTheCleanedPathWithoutCase) {
  // The paths are process-wide and this test has no fixture to reset them, so they are kept here
  // and put back at the end.
  const app::Paths saved = app::paths();
  struct Case {
    const char* exe;
    const char* installDir;
    bool want;
  } cases[] = {
      {"/home/u/.local/share/Deskloom/corvalin", "/home/u/.local/share/Deskloom", true},
      {"/home/u/.local/share/Deskloom/Corvalin.exe", "/home/u/.local/share/deskloom/", true},
      {"/home/u/.local/share/Deskloom/DESKLOOM.EXE", "/home/u/.local/share/Deskloom", true},
      {"/tmp/copy/corvalin", "/home/u/.local/share/Deskloom", false},
      {"/home/u/.local/share/Deskloom/other.exe", "/home/u/.local/share/Deskloom", false},
  };
  for (const auto& c : cases) {
    app::setPaths({c.exe, c.installDir, saved.dataDir});
    EXPECT_EQ(setup::isInstalled(), c.want) << c.exe;
  }
  app::setPaths(saved);
}

// The rows run in order on one form. Full goes to bar, then a request for hidden ends as ball, and
// the six refused bodies after that must all leave ball in place.
TEST_F(HostRoutes, ModePostGetAndErrors) {
  struct Case {
    const char* body;
    int status;
    std::string reply;
    const char* cur;
  } cases[] = {
      {R"({"mode":"bar"})", 200, "{\"mode\":\"bar\",\"ok\":true}\n", "bar"},
      {R"({"mode":"hidden"})", 200, "{\"mode\":\"ball\",\"ok\":true}\n", "ball"},  // allowClose unset
      {R"({"mode":"Bar"})", 500, "{\"error\":\"未知窗口模式\"}\n", "ball"},
      {R"({"mode":""})", 500, "{\"error\":\"未知窗口模式\"}\n", "ball"},
      {R"({})", 500, "{\"error\":\"未知窗口模式\"}\n", "ball"},
      {R"({"mode":3})", 500, "", "ball"},
      {R"(["bar"])", 500, "", "ball"},
      {"", 500, "", "ball"},
  };
  for (const auto& c : cases) {
    http::Response res = call(mode::apiMode, "POST", c.body);
    EXPECT_EQ(res.status, c.status) << c.body;
    // Rows with an empty reply check the status alone; their bodies are malformed JSON or have the
    // wrong type.
    if (!c.reply.empty()) {
      EXPECT_EQ(res.body, c.reply) << c.body;
    }
    EXPECT_EQ(std::string(mode::formName(mode::current())), c.cur) << c.body;
  }
  // The same request that gave ball in the table now really hides the window, because closing is
  // allowed.
  config::update([](config::Settings& s) { s.allowClose = true; });
  EXPECT_EQ(call(mode::apiMode, "POST", R"({"mode":"hidden"})").body, "{\"mode\":\"hidden\",\"ok\":true}\n");
  EXPECT_EQ(call(mode::apiMode, "GET").body,
            "{\"hotkey\":false,\"hotkeyLabel\":\"Alt+Space\",\"mode\":\"hidden\",\"startup\":\"full\",\"tray\":false}\n");
  std::string text = log();
  EXPECT_NE(text.find(" apply bar request\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" mode full -> bar\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" mode bar -> ball\n"), std::string::npos) << text;
  // A name that is not an exact mode must be refused before the apply line is logged.
  EXPECT_EQ(text.find("apply Bar request"), std::string::npos) << text;
}

// Starts two form changes at once and counts how many are inside the desktop call together. The
// highest count must be 1, and the log must show that one of them waited for the lock.
TEST_F(HostRoutes, ConcurrentChangesRunOneAfterAnother) {
  int running = 0, most = 0;
  std::mutex m;
  fake::desktop().changeForm = [&](const std::string& form, const std::string&) {
    {
      // Held for the count alone. Kept through the sleep, this mutex would itself put the two
      // changes in line and the test would pass without any lock in applyMode.
      std::lock_guard<std::mutex> lock(m);
      most = std::max(most, ++running);
    }
    // Keeps the first change open long enough for the other thread to arrive and have to wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    mode::record(mode::formOrFull(form));
    std::lock_guard<std::mutex> lock(m);
    --running;
  };
  std::thread a([] { mode::applyMode(mode::Form::Bar); });
  std::thread b([] { mode::applyMode(mode::Form::Full); });
  a.join();
  b.join();
  EXPECT_EQ(most, 1);
  EXPECT_NE(log().find("lock waited"), std::string::npos);
}

// A blank updateUrl keeps the old one, null leaves clickOut without a value, and ballX and
// cloudUrl are not taken from this route.
TEST_F(HostRoutes, ConfigAppliesFiveMembersOrNothing) {
  fake::desktop().trayWindow = true;
  // A reference, since the calls it has to show are made further down.
  const std::vector<bool>& hotkeyCalls = fake::desktop().hotkeyCalls;
  config::update([](config::Settings& s) { s.updateUrl = "http://old/version.json"; });

  EXPECT_EQ(call(app::apiConfig, "POST",
                 R"({"updateUrl":"   ","startupMode":"sideways","hotkey":false,"clickOut":null,"allowClose":true,
                     "ballX":5,"cloudUrl":"ignored"})")
                .body,
            "{\"ok\":true}\n");
  config::Settings s = config::snapshot();
  EXPECT_EQ(s.updateUrl, "http://old/version.json");
  EXPECT_EQ(s.startupMode, "sideways");  // stored as given
  EXPECT_EQ(s.hotkey, false);
  EXPECT_FALSE(s.clickOut.has_value());
  EXPECT_EQ(s.allowClose, true);
  EXPECT_EQ(s.ballX, 0);
  EXPECT_EQ(s.cloudUrl, "");
  EXPECT_EQ(hotkeyCalls, std::vector<bool>{false});

  EXPECT_EQ(call(app::apiConfig, "POST", R"({"updateUrl":" http://new/v.json "})").status, 200);
  EXPECT_EQ(config::snapshot().updateUrl, "http://new/v.json");

  // Where the body is an object, a valid startupMode stands beside a member of the wrong type.
  // Applying members one by one would store "bar" before the error, so the whole body has to be
  // decoded first. A bad ballX refuses the body although its value is never applied.
  for (const char* body : {R"({"hotkey":"no","startupMode":"bar"})", R"({"startupMode":"bar","ballX":1.5})", "[]", "{",
                           R"({"startupMode":"bar","updateUrl":7})"}) {
    http::Response res = call(app::apiConfig, "POST", body);
    EXPECT_EQ(res.status, 500) << body;
    EXPECT_EQ(config::snapshot().startupMode, "sideways") << body;  // nothing applied
  }
}

// Pins the exact set of members, so adding or dropping one means changing this list. The parsed
// object iterates in key order, which is why the list is alphabetical.
TEST_F(HostRoutes, HostDescribesItselfWithEighteenMembers) {
  http::Response res = call(app::apiHost, "GET");
  nlohmann::json j = nlohmann::json::parse(res.body);
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"allowClose", "app", "clickOut", "clipHistory", "clipMax", "clipOK",
                                            "dataDir", "dblClickMs", "exePath", "hotkey", "hotkeyLabel", "hotkeyOK", "installDir", "installed", "startupMode", "tray",
                                            "updateUrl", "version"}));
  EXPECT_EQ(j["app"].get<std::string>(), "deskloom");
  // True with fresh settings, while the mode route answers false for its own "hotkey" under the
  // same default, so the two members are not interchangeable.
  EXPECT_TRUE(j["hotkey"].get<bool>());
  EXPECT_FALSE(j["allowClose"].get<bool>());
  EXPECT_FALSE(j["tray"].get<bool>());  // no tray in this build
  EXPECT_EQ(j["dblClickMs"].get<int>(), 500);  // no desktop setting here: the usual default
  EXPECT_FALSE(j["clipOK"].get<bool>());       // nor a clipboard listener
  EXPECT_FALSE(j["clipHistory"].get<bool>());  // off until asked for
  EXPECT_EQ(j["dataDir"].get<std::string>(), dir.string());
}

// Focus acts by form: hidden becomes ball, ball is shown again, bar is brought to the foreground.
// The fake's counters add up over the whole test. The menu needs a tray window and answers 500
// without one.
TEST_F(HostRoutes, MenuAndFocusWithoutWindows) {
  http::Response res = call(mode::apiMenu, "POST");
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body, "{\"error\":\"未知窗口模式\"}\n");
  mode::record(mode::Form::Hidden);
  EXPECT_EQ(call(mode::apiFocus, "POST", "{}").body, "{\"ok\":true}\n");
  EXPECT_EQ(mode::current(), mode::Form::Ball);
  EXPECT_EQ(fake::desktop().balls, 0);  // the change itself shows the ball
  call(mode::apiFocus, "POST", "{}");
  EXPECT_EQ(fake::desktop().balls, 1);
  mode::record(mode::Form::Bar);
  call(mode::apiFocus, "POST", "{}");
  EXPECT_EQ(fake::desktop().foregrounds, 1);

  fake::desktop().trayWindow = true;
  EXPECT_EQ(call(mode::apiMenu, "POST").body, "{\"ok\":true}\n");
  EXPECT_EQ(fake::desktop().menus, 1);
}
