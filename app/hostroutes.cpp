#include <optional>

#include <nlohmann/json.hpp>

#include "app/routes.h"
#include "host/appinfo.h"
#include "host/config.h"
#include "host/digest.h"
#include "host/text.h"
#include "setup/install.h"
#include "tray/ball.h"
#include "tray/clipboard.h"
#include "tray/status.h"

namespace app {

namespace {

constexpr size_t kMaxUpdateUrl = 2048;

// The body must be an object whose settings members have their record's types;
// otherwise nothing is applied.
std::string checkConfigTypes(const nlohmann::json& j) {
  static const char* strings[] = {"updateUrl", "startupMode", "frameTop", "frameEdge", "frameSide", "frameSur",
                                  "cloudUrl",  "cloudUser",   "cloudPass", "installDir", "updateKey"};
  static const char* bools[] = {"hotkey", "clickOut", "bkAuto", "bkCloud", "allowClose", "clipHistory"};
  static const char* ints[] = {"ballX", "ballY", "fullX", "fullY", "fullW", "fullH", "bkEvery", "bkKeep", "clipMax"};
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
  const Paths p = paths();
  routes::writeJSON(res, 200,
                    nlohmann::json{{"app", kAppId},
                                   {"version", kVersion},
                                   {"installed", setup::isInstalled()},
                                   {"exePath", p.exePath},
                                   {"installDir", p.installDir},
                                   {"dataDir", p.dataDir},
                                   {"updateUrl", s.updateUrl},
                                   {"startupMode", s.startupMode},
                                   {"hotkey", s.hotkeyEnabled()},
                                   {"clickOut", s.clickOutEnabled()},
                                   {"dblClickMs", tray::doubleClickMs()},
                                   {"allowClose", s.closeAllowed()},
                                   {"hotkeyOK", tray::hotkeyRegistered()},
                                   {"hotkeyLabel", tray::hotkeyLabel()},
                                   {"tray", tray::iconAdded()},
                                   {"clipHistory", s.clipHistoryOn()},
                                   {"clipMax", clip::clampMax(s.clipMax)},
                                   {"clipOK", clip::available()}});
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
  // The publisher's key: a blank value leaves it, as for the source.
  std::string updateKey(text::trimSpace(str("updateKey")));
  if (std::string spki; !updateKey.empty() && !digest::p256KeyFromBase64(updateKey, spki))
    return routes::writeJSON(res, 400, nlohmann::json{{"error", "更新公钥无效：需要 base64 编码的 ECDSA P-256 公钥"}});
  // A value too long for its kind would make config.json too big to load.
  if (updateUrl.size() > kMaxUpdateUrl)
    return routes::writeJSON(res, 400, nlohmann::json{{"error", "更新地址过长（最多 2048 字节）"}});
  if (startupMode.size() > 64) return routes::writeJSON(res, 400, nlohmann::json{{"error", "启动形态过长"}});
  std::optional<bool> hotkey = tri("hotkey"), clickOut = tri("clickOut"), allowClose = tri("allowClose");
  std::optional<bool> clipHistory = tri("clipHistory");
  std::optional<int> clipMax;
  if (auto it = j.find("clipMax"); it != j.end() && it->is_number_integer()) {
    int64_t v = it->get<int64_t>();
    if (v < 1 || v > 5000) return routes::writeJSON(res, 400, nlohmann::json{{"error", "剪贴板历史条数应在 1 到 5000 之间"}});
    clipMax = static_cast<int>(v);
  }

  err = config::update([&](config::Settings& s) {
    if (!updateUrl.empty()) s.updateUrl = updateUrl;
    if (!startupMode.empty()) s.startupMode = startupMode;
    if (!updateKey.empty()) s.updateKey = updateKey;
    if (hotkey) s.hotkey = *hotkey;
    if (clickOut) s.clickOut = *clickOut;
    if (allowClose) s.allowClose = *allowClose;
    if (clipHistory) s.clipHistory = *clipHistory;
    if (clipMax) s.clipMax = *clipMax;
  });
  if (hotkey) tray::applyHotkeySetting(*hotkey);
  if (!err.empty()) return routes::apiErr(res, err);
  routes::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

}  // namespace app
