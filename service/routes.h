#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "service/http.h"
#include "service/server.h"

// The route table of the local service and the reply helpers every route uses.
namespace routes {

inline constexpr uint16_t kPort = 27140;

// Members sorted by name (json) or in record order (ordered_json); the body
// ends with a line feed.
void writeJSON(http::Response& res, int status, const nlohmann::json& value);
void writeJSON(http::Response& res, int status, const nlohmann::ordered_json& value);
void apiErr(http::Response& res, std::string_view error);

// A request body that must be a JSON object: an empty `null` body counts as
// an empty object. False with `err` (the decoder's message, or "<what> is not
// an object") otherwise.
bool decodeObject(const std::string& body, const char* what, nlohmann::json& out, std::string& err);
// A string member: absent or null leaves `out`; another type sets `err`.
bool stringMember(const nlohmann::json& j, const char* key, std::string& out, std::string& err);

// Host header "127.0.0.1:<port>" or "localhost:<port>".
bool hostAllowed(const http::Request& req);
// No foreign Origin and no cross-site Sec-Fetch-Site: a web page elsewhere
// in the user's browser must not drive the API.
bool sameOrigin(const http::Request& req, uint16_t port);
void forbid(http::Response& res);

// Registers a route; paths match exactly. Call before serving starts.
void add(std::string path, server::Handler handler);
// Registers this service's own routes.
void addBase();
// Dispatches a request through the checks to its route, or to "/".
void dispatch(const http::Request& req, http::Response& res);

}  // namespace routes
