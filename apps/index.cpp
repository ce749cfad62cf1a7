#include "apps/index.h"

#include <atomic>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "host/appinfo.h"
#include "host/fs.h"
#include "host/guard.h"
#include "host/log.h"
#include "net/url.h"
#include "service/routes.h"

namespace apps {

namespace {

using Clock = std::chrono::steady_clock;

struct State {
  std::mutex lock;
  std::vector<App> list;
  bool built = false;
  Clock::time_point builtAt{};
  std::atomic<bool> building{false};
  // A change seen while a build ran: that build may have missed it.
  std::atomic<bool> again{false};
  std::map<std::string, std::string> icons;  // iconKey → PNG
};

State& state() {
  static State s;
  return s;
}

void build() {
  State& s = state();
  do {
    s.again = false;
    auto t0 = Clock::now();
    Scan scan;
    scan.deadline = t0 + kBuildBudget;
    std::vector<App> found = scanApps(scan);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    logLine("apps: %lu entries in %lld ms (%lu skipped%s)", static_cast<unsigned long>(found.size()), static_cast<long long>(ms),
            static_cast<unsigned long>(scan.skipped), scan.cut ? ", cut at a bound" : "");
    std::lock_guard<std::mutex> g(s.lock);
    s.list = std::move(found);
    s.built = true;
    s.builtAt = Clock::now();
  } while (s.again);
}

// One build at a time; a request during one is folded into it.
void refresh() {
  State& s = state();
  s.again = true;
  bool idle = false;
  if (!s.building.compare_exchange_strong(idle, true)) return;
  if (!guard::go("apps", [] {
        build();
        state().building = false;
        // A change that landed between the last pass and the flag going down.
        if (state().again) refresh();
      }))
    s.building = false;
}

bool findApp(const std::string& id, App& out) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  for (const App& a : s.list)
    if (a.id == id) {
      out = a;
      return true;
    }
  return false;
}

// Icons are kept in the data directory under their id, size and a digest of
// where they come from, so a start serves them without asking the shell
// again and a shortcut given another icon or program gets a new one.
std::string iconKey(const App& a, int px) {
  return a.id + "-" + std::to_string(px) + "-" + appId(a.icon, a.target).substr(0, 8);
}

std::string iconFile(const std::string& key) { return fsx::join(fsx::join(app::dataDir(), "icons"), key + ".png"); }

bool idShaped(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

void startIndex() {
  refresh();
  watchApps([] { refresh(); });
}

void apiApps(const http::Request&, http::Response& res) {
  State& s = state();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  bool ready;
  {
    std::lock_guard<std::mutex> g(s.lock);
    ready = s.built;
    if (s.built && Clock::now() - s.builtAt > kMaxAge) refresh();
    for (const App& a : s.list) {
      list.push_back({{"id", a.id},
                      {"name", a.name},
                      {"kind", a.kind},
                      {"path", a.kind == "packaged" ? a.source : a.target},
                      {"keywords", a.keywords},
                      {"icon", "/api/apps/icon?id=" + a.id}});
    }
  }
  routes::writeJSON(res, 200, nlohmann::ordered_json{{"ready", ready}, {"apps", std::move(list)}});
}

void apiAppsIcon(const http::Request& req, http::Response& res) {
  std::string id = url::queryValue(req.query, "id");
  std::string size = url::queryValue(req.query, "size");
  int px = 32;
  if (!size.empty()) {
    px = 0;
    for (char c : size) px = (c >= '0' && c <= '9' && px < 1000) ? px * 10 + (c - '0') : 1000;
    if (px < 16 || px > 256) return routes::writeJSON(res, 400, nlohmann::json{{"error", "图标尺寸无效"}});
  }
  App a;
  if (!idShaped(id) || !findApp(id, a)) return routes::writeJSON(res, 404, nlohmann::json{{"error", "未知应用"}});
  State& s = state();
  std::string key = iconKey(a, px);
  std::string png;
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.icons.find(key);
    if (it != s.icons.end()) png = it->second;
  }
  if (png.empty()) {
    std::string file = iconFile(key);
    if (!fsx::readFile(file, png, 4 * 1024 * 1024)) png.clear();
    if (png.empty()) {
      png = appIconPNG(a, px);
      if (!png.empty()) {
        fsx::mkdirAll(fsx::dirName(file));
        if (std::string err = fsx::writeAtomic(file, png); !err.empty()) logLine("apps: icon not kept: %s", err.c_str());
      }
    }
    if (png.empty()) png = genericIconPNG();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.icons.size() > 4096) s.icons.clear();
    s.icons[key] = png;
  }
  res.status = 200;
  res.set("Content-Type", "image/png");
  res.set("Cache-Control", "private, max-age=3600");
  res.body = std::move(png);
}

void apiAppsLaunch(const http::Request& req, http::Response& res) {
  nlohmann::json j;
  std::string id, err;
  if (!routes::decodeObject(req.body, "launch request", j, err) || !routes::stringMember(j, "id", id, err))
    return routes::writeJSON(res, 400, nlohmann::json{{"error", err}});
  App a;
  if (!idShaped(id) || !findApp(id, a)) {
    logLine("apps: launch refused, id not in the index");
    return routes::writeJSON(res, 404, nlohmann::json{{"error", "未知应用"}});
  }
  if (std::string e = launchApp(a); !e.empty()) {
    logLine("apps: launch of %s failed: %s", a.name.c_str(), e.c_str());
    return routes::apiErr(res, "无法启动 " + a.name + ": " + e);
  }
  logLine("apps: launched %s", a.name.c_str());
  routes::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

}  // namespace apps

namespace apps {

void apiOpenPath(const http::Request& req, http::Response& res) {
  nlohmann::json j;
  std::string path, err;
  if (!routes::decodeObject(req.body, "open request", j, err) || !routes::stringMember(j, "path", path, err))
    return routes::writeJSON(res, 400, nlohmann::json{{"error", err}});
  if (!pathShaped(path)) return routes::writeJSON(res, 400, nlohmann::json{{"error", "仅支持绝对路径"}});
  if (!fsx::exists(path)) return routes::writeJSON(res, 404, nlohmann::json{{"error", "文件或文件夹不存在"}});
  if (std::string e = openPath(path); !e.empty()) return routes::apiErr(res, e);
  routes::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

}  // namespace apps
