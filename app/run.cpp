#include "app/run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/routes.h"
#include "browser/launch.h"
#include "host/appinfo.h"
#include "host/cleanold.h"
#include "host/console.h"
#include "host/guard.h"
#include "host/log.h"
#include "host/stop.h"
#include "service/client.h"
#include "service/routes.h"
#include "service/server.h"

namespace app {

bool pingExisting() {
  client::Reply r = client::request(routes::kPort, "GET", "/api/ping", "", "", 1500);
  if (!r.error.empty() || r.status != 200) return false;
  nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
  if (!j.is_object()) return false;
  auto it = j.find("app");
  return it != j.end() && it->is_string() && it->get<std::string>() == kAppId;
}

int run(bool window) {
  using namespace std::chrono_literals;
  net::startup();

  std::string bindErr;
  net::Socket listener;
  for (int attempt = 1; attempt <= 16; ++attempt) {
    listener = net::listenLoopback(routes::kPort, bindErr);
    if (listener) break;
    if (attempt < 16) std::this_thread::sleep_for(400ms);
  }
  if (!listener) {
    if (pingExisting()) {
      // A running instance: bring it forward and leave. Its form change may
      // take seconds, but a hung instance must not hang this start forever.
      client::request(routes::kPort, "POST", "/api/focus", "application/json", "{}", 30000);
      return 0;
    }
    console::err(std::string("无法启动本地服务: ") + bindErr);
    return 1;
  }

  stop::watchSystem();
  guard::go("cleanOld", cleanOld);

  static server::Server srv(routes::dispatcher(routeTable()));
  srv.serveBackground(std::move(listener));

  if (window) {
    std::this_thread::sleep_for(600ms);
    if (browser::closeStaleWindows() > 0) std::this_thread::sleep_for(700ms);
    browser::launchBrowser("");
  }

  stop::waitStopOrSystem();

  browser::killBrowser();
  srv.close();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace app
