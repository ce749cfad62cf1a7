/*
 * Handles the page's two desktop calls by starting a program through openInDefaultBrowser() or
 * revealFile(), and answers ok only when that returned no error text.
 */
#include "service/desktop.h"

#include <nlohmann/json.hpp>

#include "host/appinfo.h"
#include "host/text.h"
#include "service/routes.h"

namespace shell {

namespace {

void ok(http::Response& res) { routes::writeJSON(res, 200, nlohmann::json{{"ok", true}}); }

}  // namespace

std::string acceptedAddress(const std::string& url) {
  std::string u(text::trimSpace(url));
  if (u.size() > 2048) return {};
  std::string lower = text::lower(u.substr(0, 8));
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return {};
  // The length 5 brings the zero byte into the set.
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

// The path is our own executable's; nothing in the request can choose another.
void apiReveal(const http::Request&, http::Response& res) {
  if (std::string err = revealFile(app::paths().exePath); !err.empty()) return routes::apiErr(res, err);
  ok(res);
}

}  // namespace shell
