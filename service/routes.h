#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/http.h"
#include "service/server.h"

// The checks every request passes, the dispatch through a route table, the
// reply helpers every route uses and this service's own small routes.
namespace routes {

inline constexpr uint16_t kPort = 27140;

// Members sorted by name (json) or in record order (ordered_json); the body
// ends with a line feed.
void writeJSON(http::Response& res, int status, const nlohmann::json& value);
void writeJSON(http::Response& res, int status, const nlohmann::ordered_json& value);
void apiErr(http::Response& res, std::string_view error);

// Containers nested deeper than this make a request body unacceptable; no
// body of ours needs more than a few levels.
inline constexpr int kMaxDepth = 32;

// The one decoder of request bodies: strict JSON, at most `maxDepth` levels
// of arrays and objects. Empty on success, else the reason (the parser's
// message without its tag).
std::string decodeJSON(std::string_view text, nlohmann::json& out, int maxDepth = kMaxDepth);
// A request body that must be a JSON object: an empty `null` body counts as
// an empty object. False with `err` (the decoder's message, or "<what> is not
// an object") otherwise.
bool decodeObject(std::string_view body, const char* what, nlohmann::json& out, std::string& err);
// A string member: absent or null leaves `out`; another type sets `err`.
bool stringMember(const nlohmann::json& j, const char* key, std::string& out, std::string& err);

// Host header "127.0.0.1:<port>" or "localhost:<port>", and so the
// authority of an absolute-form target, when the request has one.
bool hostAllowed(const http::Request& req);
// No foreign Origin and no cross-site Sec-Fetch-Site: a web page elsewhere
// in the user's browser must not drive the API.
bool sameOrigin(const http::Request& req, uint16_t port);
void forbid(http::Response& res);

// Body sizes: what a route that ignores its body still reads, and what a
// small JSON request (a settings change, a form, an address) may take.
inline constexpr size_t kNoBody = 4 * 1024;
inline constexpr size_t kSmallJSON = 64 * 1024;

// What a route admits, checked on the request head before its body is read.
struct Rules {
  bool postOnly = false;  // changes something: other methods get 405
  size_t maxBody = kNoBody;
};

struct Route {
  std::string path;  // matched exactly; the query is not part of it
  server::Handler handler;
  Rules rules;
};
using Table = std::vector<Route>;

// The service over `table`: on the head, the Host check, the same-origin
// check for "/api/" paths, the route's method and body limit; then the route
// of the path or, for any other path, "/". The table is fixed here, before
// serving starts.
server::Service dispatcher(Table table);

// Whether an Accept-Encoding value takes gzip (by name, or by "*").
bool acceptsGzip(std::string_view acceptEncoding);
// The page at "/" and "/index.html", gzip-compressed for a browser that
// accepts it; 404 "404 page not found" for any other path.
void apiIndex(const http::Request& req, http::Response& res);
void apiPing(const http::Request& req, http::Response& res);
// Replies, then raises the stop signal once the reply is written.
void apiQuit(const http::Request& req, http::Response& res);

}  // namespace routes
