#include "app/run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/routes.h"
#include "apps/index.h"
#include "backup/snapshots.h"
#include "browser/launch.h"
#include "browser/recovery.h"
#include "browser/watchdog.h"
#include "forms/clickout.h"
#include "forms/colors.h"
#include "forms/desktop.h"
#include "forms/fullopen.h"
#include "forms/geometry.h"
#include "forms/mode.h"
#include "forms/placement.h"
#include "host/appinfo.h"
#include "host/config.h"
#include "host/cleanold.h"
#include "host/console.h"
#include "host/fs.h"
#include "host/guard.h"
#include "host/log.h"
#include "host/stop.h"
#include "host/waits.h"
#include "service/client.h"
#include "service/routes.h"
#include "service/server.h"
#include "setup/updater.h"
#include "store/api.h"
#include "store/store.h"
#include "tray/ball.h"
#include "tray/menu.h"
#include "tray/thread.h"

namespace app {

Holder askPort() {
  client::Reply r = client::request(routes::kPort, "GET", "/api/ping", "", "", 1500);
  if (!r.connected) return Holder::Nobody;
  if (r.error.empty() && r.status == 503) return Holder::Leaving;
  if (!r.error.empty() || r.status != 200) return Holder::Other;
  nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
  if (!j.is_object()) return Holder::Other;
  auto it = j.find("app");
  return it != j.end() && it->is_string() && it->get<std::string>() == kAppId ? Holder::Ours : Holder::Other;
}

namespace {

server::Options serverOptions() {
  server::Options opt;
  // Each connection holds a descriptor; keep room for files, pipes and the
  // browser's launch, so a client past the cap gets a 503 and not silence.
  size_t fds = net::raiseDescriptorLimit();
  size_t room = fds > 256 ? fds - 256 : 64;
  opt.maxConnections = static_cast<int>(std::min<size_t>(room, 4096));
  // Each route cuts its own; the store's saves are the largest.
  opt.limits.maxBody = store::kSaveLimit;
  return opt;
}

// What the tray's clicks, keys and menu do, on the layers above it.
tray::Actions trayActions() {
  tray::Actions a;
  a.toggleBar = mode::toggleBar;
  a.applyMode = mode::applyNamed;
  a.openFull = fullopen::revealFullCentered;
  a.clickedOutside = [] {
    if (mode::current() == mode::Form::Bar) mode::applyMode(mode::Form::Ball);
  };
  a.installHook = clickout::installClickOutHook;
  a.removeHook = clickout::removeClickOutHook;
  a.createWindows = desktop::createWindows;
  return a;
}

// What the ball asks of the form layer.
tray::BallLink ballLink() {
  tray::BallLink b;
  b.applyMode = mode::applyNamed;
  b.form = [] { return std::string(mode::formName(mode::current())); };
  b.scale = [] { return geom::sizes().scale; };
  b.screen = [] {
    geom::WH wh = geom::screenWH();
    return std::array<int, 2>{wh.w, wh.h};
  };
  b.surface = []() -> std::optional<std::array<uint8_t, 3>> {
    std::optional<colors::RGB> c = colors::parseHexColor(config::snapshot().frameSur);
    if (!c) return std::nullopt;
    return std::array<uint8_t, 3>{c->r, c->g, c->b};
  };
  return b;
}

void removeWriteLeftovers() {
  const std::string dir = dataDir();
  auto note = [](const std::vector<std::string>& names) {
    for (const std::string& n : names) logLine("removed leftover " + n);
  };
  // The filters restrict the removal to leftovers of files this program writes: two fixed names
  // here, and valid snapshot names in the backup directory.
  note(fsx::removeWriteLeftovers(dir, [](std::string_view name) {
    return name == "config.json" || name == "backup-state.json";
  }));
  note(fsx::removeWriteLeftovers(backup::backupsDir(), [](std::string_view name) { return backup::snapNameOK(name); }));
}

void openStore() {
  store::Status st = store::open(dataDir(), backup::nowMs);
  if (st.open) logLine("store: data.db open, schema %d, rev %lld", store::kSchema, static_cast<long long>(st.rev));
  store::setNewestSnapshot([] {
    std::vector<backup::SnapInfo> snaps = backup::listSnaps();
    return snaps.empty() ? std::string() : snaps.front().name;
  });
}

}  // namespace

int run(bool window) {
  using namespace std::chrono_literals;
  net::startup();

  std::string bindErr;
  net::Socket listener;
  // A running copy is asked at once, so a second start hands over without
  // waiting out the retries; those are for a port that nothing answers on
  // yet (a restarted host waiting for the old one to let go), or one whose
  // holder is on its way out. A foreign or silent holder is asked once, and
  // once more when the retries have run out.
  bool askedOther = false;
  auto handOver = [] {
    logLine("handing over to the running host");
    // Its form change may take seconds, but a hung instance must not hang
    // this start forever.
    client::request(routes::kPort, "POST", "/api/focus", "application/json", "{}", 30000);
    return 0;
  };
  for (int attempt = 1; attempt <= 16; ++attempt) {
    listener = net::listenLoopback(routes::kPort, bindErr);
    if (listener) {
      logLine("listening on 127.0.0.1:%u (attempt %d)", static_cast<unsigned>(routes::kPort), attempt);
      break;
    }
    logLine("bind attempt %d: %s", attempt, bindErr.c_str());
    Holder h = askedOther ? Holder::Other : askPort();
    if (h == Holder::Ours) return handOver();
    askedOther = h == Holder::Other;
    if (attempt < 16) std::this_thread::sleep_for(waits::get().bindRetry);
  }
  if (!listener) {
    // A host too busy to answer the first time may answer now.
    if (askedOther && askPort() == Holder::Ours) return handOver();
    console::err(std::string("无法启动本地服务: ") + bindErr);
    return 1;
  }

  stop::watchSystem();
  guard::go("cleanOld", cleanOld);
  // Only the instance holding the port may clear them: another one could be
  // in the middle of such a write.
  removeWriteLeftovers();
  openStore();

  mode::linkBrowser({browser::modeWindow, browser::enumChildRender, browser::enumChildD3D, browser::respawn});

  setup::setRelaunchArgs(window ? std::vector<std::string>{} : std::vector<std::string>{"--no-window"});
  static server::Server srv(routes::dispatcher(routeTable()), serverOptions());
  srv.serveBackground(std::move(listener));
  tray::setMenuForm([] { return std::string(mode::formName(mode::current())); });
  apps::startIndex();
  tray::startTray(trayActions());
  tray::startBall(ballLink());
  guard::go("promote", tray::promoteTrayIcon);
  guard::go("frameGuard", browser::frameGuard);
  guard::go("autoSnapshots", backup::autoSnapshots);

  if (window) {
    std::this_thread::sleep_for(600ms);
    if (browser::closeStaleWindows() > 0) std::this_thread::sleep_for(700ms);
    if (browser::launchBrowser(std::nullopt)) {
      guard::go("prePlace", placement::prePlaceStartup);
      guard::go("startupMode", placement::waitStartupMode);
    }
    guard::go("watch", watchdog::watchWindow);
  }

  stop::waitStopOrSystem();

  browser::closeBrowser();
  tray::stopTray();
  logLine(srv.close() ? "http: listener closed" : "http: listener still accepting");
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace app
