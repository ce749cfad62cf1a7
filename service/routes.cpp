/*
 * Stands between the HTTP server and the route handlers: request checks, body decoding, replies
 * and the table lookup. dispatcher turns a route table into the three hooks of a server::Service:
 * admit runs on the request head and may answer by itself, tooLarge answers when a body exceeds
 * the limit, and handle runs the route. The three share one immutable path map. Decoders hand
 * errors back to their caller as text, while JSON replies go through writeBody and so get the same
 * headers and final line feed.
 */
#include "service/routes.h"

#include <memory>
#include <unordered_map>

#include "host/appinfo.h"
#include "host/stop.h"
#include "host/text.h"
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
  // Text that is not valid UTF-8 is written with replacement characters; the library's default
  // handler would throw instead.
  writeBody(res, status, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void writeJSON(http::Response& res, int status, const nlohmann::ordered_json& value) {
  writeBody(res, status, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void apiErr(http::Response& res, std::string_view error) {
  writeJSON(res, 500, nlohmann::json{{"error", std::string(error)}});
}

namespace {

// Thrown from the parser callback to abandon the parse. It is not a json exception, so decodeJSON
// can tell it from a syntax error.
struct TooDeep {};

std::string cleanWhat(const char* what) {
  std::string s = what;
  // "[json.exception.parse_error.101] parse error at ..." reads better without the tag.
  if (!s.empty() && s[0] == '[') {
    size_t end = s.find("] ");
    if (end != std::string::npos) s.erase(0, end + 2);
  }
  return s;
}

}  // namespace

std::string decodeJSON(std::string_view text, nlohmann::json& out, int maxDepth) {
  // The parser reports each container as it opens, with the depth it opens
  // at; stopping there keeps a body of brackets from ever being built.
  auto limit = [maxDepth](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    // Depth counts from 0, so with a limit of 32 the 32nd nested container opens at depth 31 and
    // passes, while the 33rd opens at depth 32 and throws.
    if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
        depth >= maxDepth)
      throw TooDeep{};
    return true;
  };
  try {
    out = nlohmann::json::parse(text.begin(), text.end(), limit);
  } catch (const TooDeep&) {
    // A parse that throws assigns nothing, so this replaces whatever the caller had in out with
    // null.
    out = nlohmann::json();
    return "JSON nested deeper than " + std::to_string(maxDepth) + " levels";
  } catch (const nlohmann::json::exception& e) {
    out = nlohmann::json();
    return cleanWhat(e.what());
  }
  return {};
}

bool decodeObject(std::string_view body, const char* what, nlohmann::json& out, std::string& err) {
  if (err = decodeJSON(body, out); !err.empty()) return false;
  // Only the literal null gets here; a body with no bytes has already failed as a syntax error.
  if (out.is_null()) out = nlohmann::json::object();
  if (!out.is_object()) {
    err = std::string(what) + " is not an object";
    return false;
  }
  return true;
}

// False only for a member of the wrong type. On true, out may still hold its earlier value, so a
// caller can preset a default; err is not cleared.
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
  auto ours = [](std::string_view host) {
    return startsWithPort(host, "127.0.0.1:") || startsWithPort(host, "localhost:");
  };
  const std::string* host = req.header("Host");
  // A request without Host is refused. A web page whose own domain resolves to loopback still
  // sends that domain here, so it fails too.
  if (!host || !ours(*host)) return false;
  // An absolute-form target names the server itself, whatever Host says.
  return req.authority.empty() || ours(req.authority);
}

bool sameOrigin(const http::Request& req, uint16_t port) {
  // A missing header passes, because clients other than browsers usually send neither of the two.
  // An Origin that is present has to match in full: scheme, host and port.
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

bool acceptsGzip(std::string_view acceptEncoding) {
  bool gzip = false, star = false, gzipSaid = false;
  size_t pos = 0;
  // After the last item pos becomes size + 1, which ends the loop; an empty header value gives one
  // empty item that matches nothing.
  while (pos <= acceptEncoding.size()) {
    size_t comma = acceptEncoding.find(',', pos);
    if (comma == std::string_view::npos) comma = acceptEncoding.size();
    std::string_view item = acceptEncoding.substr(pos, comma - pos);
    pos = comma + 1;
    size_t semi = item.find(';');
    std::string_view coding = text::trimSpace(item.substr(0, semi));
    // "q=0" (or 0.0, 0.000) refuses a coding; any other weight accepts it.
    bool refused = false;
    if (semi != std::string_view::npos) {
      std::string_view params = item.substr(semi + 1);
      size_t q = params.find_first_not_of(" \t");
      if (q != std::string_view::npos && (params[q] == 'q' || params[q] == 'Q')) {
        std::string_view v = text::trimSpace(params.substr(q + 1));
        if (!v.empty() && v[0] == '=') {
          v = text::trimSpace(v.substr(1));
          refused = !v.empty() && v.find_first_not_of("0.") == std::string_view::npos;
        }
      }
    }
    if (http::iequals(coding, "gzip") || http::iequals(coding, "x-gzip")) {
      gzipSaid = true;
      gzip = !refused;
    } else if (coding == "*") {
      star = !refused;
    }
  }
  // A coding named outright outweighs the star wherever it stands: "gzip;q=0, *" gives false,
  // while "*;q=0.5" alone gives true.
  return gzipSaid ? gzip : star;
}

void apiIndex(const http::Request& req, http::Response& res) {
  if (req.path == "/" || req.path == "/index.html") {
    res.status = 200;
    res.set("Content-Type", "text/html; charset=utf-8");
    res.set("Cache-Control", "no-store");
    // No other site may frame the page's buttons.
    res.set("Content-Security-Policy", "frame-ancestors 'self'");
    res.set("X-Frame-Options", "SAMEORIGIN");
    res.set("Vary", "Accept-Encoding");
    if (const std::string* ae = req.header("Accept-Encoding"); ae && acceptsGzip(*ae)) {
      res.set("Content-Encoding", "gzip");
      res.body = std::string(page::gzipped());
    } else {
      res.body = std::string(page::bytes());
    }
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
  // The server calls this after its attempt to send, even if that failed. Requesting the stop
  // directly here could cut off the reply.
  res.afterSend = [] { stop::requestStop(); };
}

server::Service dispatcher(Table table) {
  struct Entry {
    server::Handler handler;
    Rules rules;
  };
  std::unordered_map<std::string, Entry> paths;
  // emplace keeps the entry that is already there, so the first of two routes with the same path
  // wins.
  for (Route& r : table) paths.emplace(std::move(r.path), Entry{std::move(r.handler), r.rules});
  // The hooks hold copies of this pointer, so the map lives as long as they do. Being const, it
  // can be searched by several connections without a lock, and the Entry pointers from find stay
  // valid.
  auto byPath = std::make_shared<const std::unordered_map<std::string, Entry>>(std::move(paths));
  auto find = [byPath](const std::string& path) -> const Entry* {
    auto it = byPath->find(path);
    // An unlisted path takes the handler and rules of "/"; the result is null only when the table
    // lacks that too.
    if (it == byPath->end()) it = byPath->find("/");
    return it == byPath->end() ? nullptr : &it->second;
  };

  server::Service svc;
  svc.admit = [find](const http::Request& req, http::Response& res, size_t& maxBody) {
    if (!hostAllowed(req)) return forbid(res), false;
    if (req.path.compare(0, 5, "/api/") == 0 && !sameOrigin(req, kPort)) return forbid(res), false;
    const Entry* e = find(req.path);
    Rules rules = e ? e->rules : Rules{};
    if (rules.postOnly && req.method != "POST") {
      writeJSON(res, 405, nlohmann::json{{"error", "method " + req.method + " not allowed; use POST"}});
      res.set("Allow", "POST");
      return false;
    }
    // The server uses the smaller of this and its own body limit.
    maxBody = rules.maxBody;
    return true;
  };
  svc.tooLarge = [find](const http::Request& req, http::Response& res) {
    const Entry* e = find(req.path);
    size_t limit = e ? e->rules.maxBody : kNoBody;
    writeJSON(res, 413, nlohmann::json{{"error", "request body too large (at most " + std::to_string(limit) + " bytes)"}});
  };
  svc.handle = [find](const http::Request& req, http::Response& res) {
    const Entry* e = find(req.path);
    if (!e) return apiIndex(req, res);
    e->handler(req, res);
  };
  return svc;
}

}  // namespace routes
