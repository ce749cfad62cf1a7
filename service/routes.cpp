#include "service/routes.h"

#include <memory>
#include <unordered_map>

#include "host/appinfo.h"
#include "host/stop.h"
#include "service/page.h"

namespace routes {

namespace {

void setJSONHeaders(http::Response& res) {
  res.set("Content-Type", "application/json; charset=utf-8");
  res.set("Cache-Control", "no-store");
}

bool startsWithPort(std::string_view host, std::string_view prefix) {
  return host.size() > prefix.size() && host.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

static void writeBody(http::Response& res, int status, std::string text) {
  setJSONHeaders(res);
  res.status = status;
  text += '\n';
  res.body = std::move(text);
}

void writeJSON(http::Response& res, int status, const nlohmann::json& value) {
  writeBody(res, status, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void writeJSON(http::Response& res, int status, const nlohmann::ordered_json& value) {
  writeBody(res, status, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void apiErr(http::Response& res, std::string_view error) {
  writeJSON(res, 500, nlohmann::json{{"error", std::string(error)}});
}

bool decodeObject(const std::string& body, const char* what, nlohmann::json& out, std::string& err) {
  try {
    out = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    err = e.what();
    return false;
  }
  if (out.is_null()) out = nlohmann::json::object();
  if (!out.is_object()) {
    err = std::string(what) + " is not an object";
    return false;
  }
  return true;
}

bool stringMember(const nlohmann::json& j, const char* key, std::string& out, std::string& err) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) {
    err = std::string("member ") + key + " is not a string";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

bool hostAllowed(const http::Request& req) {
  const std::string* host = req.header("Host");
  if (!host) return false;
  return startsWithPort(*host, "127.0.0.1:") || startsWithPort(*host, "localhost:");
}

bool sameOrigin(const http::Request& req, uint16_t port) {
  if (const std::string* origin = req.header("Origin")) {
    std::string p = ":" + std::to_string(port);
    if (*origin != "http://127.0.0.1" + p && *origin != "http://localhost" + p) return false;
  }
  if (const std::string* site = req.header("Sec-Fetch-Site")) {
    if (*site != "same-origin" && *site != "none") return false;
  }
  return true;
}

void forbid(http::Response& res) {
  res.status = 403;
  res.set("Content-Type", "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.body = "forbidden\n";
}

void apiIndex(const http::Request& req, http::Response& res) {
  if (req.path == "/" || req.path == "/index.html") {
    res.status = 200;
    res.set("Content-Type", "text/html; charset=utf-8");
    res.set("Cache-Control", "no-store");
    res.body = std::string(page::bytes());
    return;
  }
  res.status = 404;
  res.set("Content-Type", "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.body = "404 page not found\n";
}

void apiPing(const http::Request&, http::Response& res) {
  writeJSON(res, 200, nlohmann::json{{"app", app::kAppId}, {"version", app::kVersion}});
}

void apiQuit(const http::Request&, http::Response& res) {
  writeJSON(res, 200, nlohmann::json{{"ok", true}});
  res.afterSend = [] { stop::requestStop(); };
}

server::Handler dispatcher(Table table) {
  std::unordered_map<std::string, server::Handler> paths;
  for (Route& r : table) paths.emplace(std::move(r.path), std::move(r.handler));
  auto byPath = std::make_shared<const std::unordered_map<std::string, server::Handler>>(std::move(paths));
  return [byPath](const http::Request& req, http::Response& res) {
    if (!hostAllowed(req)) return forbid(res);
    auto it = byPath->find(req.path);
    if (it == byPath->end()) it = byPath->find("/");
    if (req.path.compare(0, 5, "/api/") == 0 && !sameOrigin(req, kPort)) return forbid(res);
    if (it == byPath->end()) return apiIndex(req, res);
    it->second(req, res);
  };
}

}  // namespace routes
