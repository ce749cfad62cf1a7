#include "service/hostroutes.h"

#include <nlohmann/json.hpp>

#include "forms/effects.h"
#include "forms/mode.h"
#include "host/app.h"
#include "host/config.h"
#include "service/routes.h"
#include "setup/install.h"
#include "tray/status.h"
#include "host/text.h"

namespace hostroutes {

namespace {

void ok(http::Response& res) { routes::writeJSON(res, 200, nlohmann::json{{"ok", true}}); }

// The body must be an object whose settings members have their record's types;
// otherwise nothing is applied.
std::string checkConfigTypes(const nlohmann::json& j) {
  static const char* strings[] = {"updateUrl", "startupMode", "frameTop", "frameEdge", "frameSide", "frameSur",
                                  "cloudUrl",  "cloudUser",   "cloudPass", "installDir"};
  static const char* bools[] = {"hotkey", "clickOut", "bkAuto", "bkCloud", "allowClose"};
  static const char* ints[] = {"ballX", "ballY", "fullX", "fullY", "fullW", "fullH", "bkEvery", "bkKeep"};
  auto bad = [&](const char* key, const char* want) { return std::string("member ") + key + " is not " + want; };
  for (const char* k : strings)
    if (auto it = j.find(k); it != j.end() && !it->is_null() && !it->is_string()) return bad(k, "a string");
  for (const char* k : bools)
    if (auto it = j.find(k); it != j.end() && !it->is_null() && !it->is_boolean()) return bad(k, "true or false");
  for (const char* k : ints)
    if (auto it = j.find(k); it != j.end() && !it->is_null() && !it->is_number_integer()) return bad(k, "an integer");
  if (auto it = j.find("dpiScale"); it != j.end() && !it->is_null() && !it->is_number()) return bad("dpiScale", "a number");
  return {};
}

}  // namespace

void apiHost(const http::Request&, http::Response& res) {
  config::Settings s = config::snapshot();
  const app::Paths& p = app::paths();
  routes::writeJSON(res, 200,
                    nlohmann::json{{"app", app::kAppId},
                                   {"version", app::kVersion},
                                   {"installed", setup::isInstalled()},
                                   {"exePath", p.exePath},
                                   {"installDir", p.installDir},
                                   {"dataDir", app::dataDir()},
                                   {"updateUrl", s.updateUrl},
                                   {"startupMode", s.startupMode},
                                   {"hotkey", s.hotkeyEnabled()},
                                   {"clickOut", s.clickOutEnabled()},
                                   {"allowClose", s.closeAllowed()},
                                   {"hotkeyOK", tray::hotkeyRegistered()},
                                   {"hotkeyLabel", tray::hotkeyLabel()},
                                   {"tray", tray::iconAdded()}});
}

void apiConfig(const http::Request& req, http::Response& res) {
  nlohmann::json j;
  std::string err;
  if (!routes::decodeObject(req.body, "config", j, err)) return routes::apiErr(res, err);
  if (err = checkConfigTypes(j); !err.empty()) return routes::apiErr(res, err);

  auto str = [&](const char* k) {
    auto it = j.find(k);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto tri = [&](const char* k) -> std::optional<bool> {
    auto it = j.find(k);
    if (it == j.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  std::string updateUrl(text::trimSpace(str("updateUrl")));
  std::string startupMode = str("startupMode");
  std::optional<bool> hotkey = tri("hotkey"), clickOut = tri("clickOut"), allowClose = tri("allowClose");

  err = config::update([&](config::Settings& s) {
    if (!updateUrl.empty()) s.updateUrl = updateUrl;
    if (!startupMode.empty()) s.startupMode = startupMode;
    if (hotkey) s.hotkey = *hotkey;
    if (clickOut) s.clickOut = *clickOut;
    if (allowClose) s.allowClose = *allowClose;
  });
  if (hotkey) tray::applyHotkeySetting(*hotkey);
  if (!err.empty()) return routes::apiErr(res, err);
  ok(res);
}

std::string acceptedAddress(const std::string& url) {
  std::string u(text::trimSpace(url));
  if (u.size() > 2048) return {};
  std::string lower = u.substr(0, 8);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return {};
  if (u.find_first_of(std::string(" \t\r\n\0", 5)) != std::string::npos) return {};
  return u;
}

void apiOpen(const http::Request& req, http::Response& res) {
  nlohmann::json j;
  std::string url, err;
  if (!routes::decodeObject(req.body, "open request", j, err) || !routes::stringMember(j, "url", url, err))
    return routes::apiErr(res, err);
  std::string accepted = acceptedAddress(url);
  if (accepted.empty()) return routes::writeJSON(res, 400, nlohmann::json{{"error", "仅支持 http(s) 地址"}});
  if (std::string err = openInDefaultBrowser(accepted); !err.empty()) return routes::apiErr(res, err);
  ok(res);
}

void apiReveal(const http::Request&, http::Response& res) {
  if (std::string err = revealFile(app::paths().exePath); !err.empty()) return routes::apiErr(res, err);
  ok(res);
}

void apiMenu(const http::Request&, http::Response& res) {
  if (!tray::openMenu()) return routes::apiErr(res, mode::kModeError);
  ok(res);
}

void apiFocus(const http::Request&, http::Response& res) {
  std::string cur = mode::getCur();
  if (cur == "hidden") mode::applyMode("ball");
  else if (cur == "ball") effects::showBall();
  else effects::foregroundFull();
  ok(res);
}

void addRoutes() {
  routes::add("/api/host", apiHost);
  routes::add("/api/focus", apiFocus);
  routes::add("/api/config", apiConfig);
  routes::add("/api/reveal", apiReveal);
  routes::add("/api/open", apiOpen);
  routes::add("/api/mode", mode::apiMode);
  routes::add("/api/menu", apiMenu);
}

}  // namespace hostroutes
