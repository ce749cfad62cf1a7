/*
 * Checks what stands between a request and its handler: the Host and Origin checks, the route
 * table, the dispatcher and the JSON helpers. The dispatcher decides on the head alone, in admit,
 * whether a request may go on and how large its body may be, and then picks the handler by path.
 * The small checks are tested by themselves first, then through the real table of routes, so a
 * change to that table shows up here.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/routes.h"
#include "backup/api.h"
#include "service/routes.h"

namespace {
// Builds a GET by hand without the parser, so the authority stays empty unless a test sets it.
http::Request withHeaders(std::vector<http::Header> h, std::string path = "/api/ping") {
  http::Request r;
  r.method = "GET";
  r.path = path;
  r.headers = std::move(h);
  return r;
}
}  // namespace

TEST(HostCheck, Table) {
  struct Case {
    const char* host;  // null: no Host header
    bool ok;
  } cases[] = {
      {"127.0.0.1:27140", true}, {"localhost:27140", true}, {"127.0.0.1:1", true},
      {"127.0.0.1", false},      {"localhost", false},      {"127.0.0.1:", false},
      {"localhost:", false},     {"evil.example:27140", false}, {"127.0.0.1.evil:27140", false},
      {"LOCALHOST:27140", false}, {"", false},              {nullptr, false},
  };
  for (const auto& c : cases) {
    auto r = c.host ? withHeaders({{"Host", c.host}}) : withHeaders({});
    EXPECT_EQ(routes::hostAllowed(r), c.ok) << (c.host ? c.host : "(none)");
  }
  // An absolute-form target's authority counts, with a good Host or not.
  struct Abs {
    const char* authority;
    bool ok;
  } absolute[] = {{"127.0.0.1:27140", true}, {"localhost:27140", true}, {"evil.example", false},
                  {"evil.example:27140", false}, {"x@127.0.0.1:27140", false}, {"127.0.0.1", false}};
  for (const auto& a : absolute) {
    // The Host header is good in every row, so each refusal comes from the authority.
    auto r = withHeaders({{"Host", "127.0.0.1:27140"}});
    r.authority = a.authority;
    EXPECT_EQ(routes::hostAllowed(r), a.ok) << a.authority;
  }
}

// An entry that names gzip beats "*", whichever comes first, so "gzip;q=0, *" means no. Any weight
// above zero is enough, and the name must match as a whole, which leaves out gzipx.
TEST(AcceptEncoding, Gzip) {
  struct Case {
    const char* value;
    bool gzip;
  } cases[] = {
      {"gzip", true},           {"gzip, deflate, br", true}, {"GZIP", true},          {"x-gzip", true},
      {"br;q=1, gzip;q=0.5", true}, {"*", true},            {"*;q=0.1", true},        {"gzip;q=0", false},
      {"gzip; q=0.0", false},   {"*, gzip;q=0", false},      {"gzip;q=0, *", false},  {"*;q=0", false},
      {"identity", false},      {"", false},                 {"gzipx", false},        {"br, deflate", false},
  };
  for (const auto& c : cases) EXPECT_EQ(routes::acceptsGzip(c.value), c.gzip) << c.value;
}

// With neither header the request passes, since clients other than browsers send none. When
// present, each header has to pass by itself: a good Origin does not make up for cross-site.
// Unlike the Host check, the port is compared with the one given.
TEST(OriginCheck, Table) {
  struct Case {
    std::vector<http::Header> headers;
    bool ok;
  } cases[] = {
      {{}, true},
      {{{"Origin", "http://127.0.0.1:27140"}}, true},
      {{{"Origin", "http://localhost:27140"}}, true},
      {{{"Origin", "http://127.0.0.1:8080"}}, false},
      {{{"Origin", "https://127.0.0.1:27140"}}, false},
      {{{"Origin", "null"}}, false},
      {{{"Origin", "http://evil.example"}}, false},
      {{{"Origin", ""}}, false},
      {{{"Sec-Fetch-Site", "same-origin"}}, true},
      {{{"Sec-Fetch-Site", "none"}}, true},
      {{{"Sec-Fetch-Site", "same-site"}}, false},
      {{{"Sec-Fetch-Site", "cross-site"}}, false},
      {{{"Origin", "http://127.0.0.1:27140"}, {"Sec-Fetch-Site", "cross-site"}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(routes::sameOrigin(withHeaders(c.headers), 27140), c.ok);
}

// The count is fixed, so adding or removing a route means changing it here as well.
TEST(Dispatch, OneTableOfEveryRoute) {
  routes::Table table = app::routeTable();
  std::set<std::string> paths;
  for (const auto& r : table) {
    EXPECT_TRUE(r.handler) << r.path;
    // insert reports false for a path that is already there, which catches a route listed twice.
    EXPECT_TRUE(paths.insert(r.path).second) << "twice: " << r.path;
  }
  EXPECT_EQ(paths.size(), 34u);
  EXPECT_EQ(table.front().path, "/");
  for (const auto& r : table) EXPECT_TRUE(r.path == "/" || r.path.rfind("/api/", 0) == 0) << r.path;
}

// The Host check comes before the lookup: an unknown path with a bad Host gets 403, not 404. Paths
// match exactly, so /api/ping/x is not ping. The page itself may be opened from another site,
// while the API refuses such requests.
TEST(Dispatch, ChecksRoutingAndReplies) {
  server::Handler dispatch = routes::dispatcher(app::routeTable());
  struct Case {
    std::string path;
    std::vector<http::Header> headers;
    int status;
    std::string body;  // prefix
    std::string type;
  } cases[] = {
      {"/api/ping", {{"Host", "127.0.0.1:27140"}}, 200, "{\"app\":\"deskloom\",\"version\":\"1.9.0\"}\n",
       "application/json; charset=utf-8"},
      {"/api/ping", {{"Host", "127.0.0.1"}}, 403, "forbidden\n", "text/plain; charset=utf-8"},
      {"/api/ping", {{"Host", "localhost:27140"}, {"Origin", "http://evil.example"}}, 403, "forbidden\n",
       "text/plain; charset=utf-8"},
      {"/api/ping/x", {{"Host", "127.0.0.1:27140"}}, 404, "404 page not found\n", "text/plain; charset=utf-8"},
      {"/favicon.ico", {{"Host", "127.0.0.1:27140"}}, 404, "404 page not found\n", "text/plain; charset=utf-8"},
      {"/index.html", {{"Host", "127.0.0.1:27140"}, {"Sec-Fetch-Site", "cross-site"}}, 200, "<!doctype html>",
       "text/html; charset=utf-8"},
      {"/unknown", {{"Host", "evil:1"}}, 403, "forbidden\n", "text/plain; charset=utf-8"},
      // A GET must not bring the window forward: POST only.
      {"/api/focus", {{"Host", "127.0.0.1:27140"}}, 405, "{\"error\":\"method GET not allowed; use POST\"}\n",
       "application/json; charset=utf-8"},
      // Applying an update changes the program: POST only.
      {"/api/update/apply", {{"Host", "127.0.0.1:27140"}}, 405, "{\"error\":\"method GET not allowed; use POST\"}\n",
       "application/json; charset=utf-8"},
      {"/api/install", {{"Host", "127.0.0.1:27140"}, {"Sec-Fetch-Site", "cross-site"}}, 403, "forbidden\n",
       "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    http::Response res;
    dispatch(withHeaders(c.headers, c.path), res);
    EXPECT_EQ(res.status, c.status) << c.path;
    EXPECT_EQ(res.body.substr(0, c.body.size()), c.body) << c.path;
    // Stays empty when the reply has no Content-Type, which then fails the comparison.
    std::string type;
    for (auto& h : res.headers)
      if (h.name == "Content-Type") type = h.value;
    EXPECT_EQ(type, c.type) << c.path;
  }
}

// nlohmann::json keeps members sorted by name, ordered_json in the order they were added, and
// writeJSON has to leave both as they are. Writing to the same response again replaces the body.
TEST(WriteJSON, SortedMembersOrderedRecordsAndLineFeed) {
  http::Response res;
  routes::writeJSON(res, 201, nlohmann::json{{"zeta", 1}, {"alpha", "工"}, {"mid", nullptr}});
  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(res.body, "{\"alpha\":\"工\",\"mid\":null,\"zeta\":1}\n");
  nlohmann::ordered_json rec;
  rec["name"] = "b";
  rec["ts"] = 2;
  rec["abc"] = true;
  routes::writeJSON(res, 200, rec);
  EXPECT_EQ(res.body, "{\"name\":\"b\",\"ts\":2,\"abc\":true}\n");
  // Invalid UTF-8 in a value must not throw out of a handler.
  routes::apiErr(res, "bad \xff byte");
  // The library's dump throws on invalid UTF-8 by default, so reaching this line with a complete
  // reply already shows that the bad byte was dealt with.
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body.back(), '\n');
  EXPECT_EQ(res.body.rfind("{\"error\":\"bad ", 0), 0u);
  bool cacheOff = false;
  for (auto& h : res.headers) cacheOff |= h.name == "Cache-Control" && h.value == "no-store";
  EXPECT_TRUE(cacheOff);
}

// admit runs before any body is read. It either fills in the reply and refuses, or sets the
// largest body the route takes. Methods are checked per route: GET is refused for config but
// allowed for mode, and HEAD is refused like GET on a POST route. An unknown path is admitted
// without a body, leaving the 404 to the dispatcher.
TEST(Admit, MethodHostOriginAndLimitOnTheHead) {
  server::Service svc = routes::dispatcher(app::routeTable());
  const std::vector<http::Header> ok{{"Host", "127.0.0.1:27140"}};
  struct Case {
    const char* method;
    const char* path;
    std::vector<http::Header> headers;
    bool admitted;
    int status;      // when refused
    size_t maxBody;  // when admitted
  } cases[] = {
      // Routes that change something run on POST only; a link or an image must not.
      {"GET", "/api/quit", ok, false, 405, 0},
      {"GET", "/api/reveal", ok, false, 405, 0},
      {"GET", "/api/backup/test", ok, false, 405, 0},
      {"GET", "/api/config", ok, false, 405, 0},
      {"HEAD", "/api/focus", ok, false, 405, 0},
      {"PUT", "/api/open", ok, false, 405, 0},
      {"POST", "/api/quit", ok, true, 0, routes::kNoBody},
      {"POST", "/api/config", ok, true, 0, routes::kSmallJSON},
      // The backup routes read no more than each one uses.
      {"POST", "/api/backup/push", ok, true, 0, backup::kPushLimit},
      {"POST", "/api/backup/config", ok, true, 0, 65536},
      {"POST", "/api/backup/delete", ok, true, 0, 4096},
      // What the page reads with GET stays readable.
      {"GET", "/api/mode", ok, true, 0, routes::kSmallJSON},
      {"GET", "/api/host", ok, true, 0, routes::kNoBody},
      {"GET", "/api/backup/state", ok, true, 0, routes::kNoBody},
      {"GET", "/api/backup/pull", ok, true, 0, routes::kNoBody},
      {"GET", "/", ok, true, 0, routes::kNoBody},
      {"POST", "/somewhere", ok, true, 0, routes::kNoBody},
      // Refused before a body could be read, whatever the route takes.
      {"POST", "/api/backup/push", {{"Host", "evil:27140"}}, false, 403, 0},
      {"POST", "/api/backup/push", {{"Host", "127.0.0.1:27140"}, {"Origin", "http://evil.example"}}, false, 403, 0},
      {"POST", "/api/config", {{"Host", "127.0.0.1:27140"}, {"Sec-Fetch-Site", "cross-site"}}, false, 403, 0},
  };
  for (const auto& c : cases) {
    http::Request req = withHeaders(c.headers, c.path);
    req.method = c.method;
    http::Response res;
    size_t maxBody = 0;
    std::string what = std::string(c.method) + " " + c.path;
    // Stops at the first wrong answer, because the answer decides whether the limit or the reply
    // is the thing to compare.
    ASSERT_EQ(svc.admit(req, res, maxBody), c.admitted) << what;
    if (c.admitted) {
      EXPECT_EQ(maxBody, c.maxBody) << what;
    } else {
      EXPECT_EQ(res.status, c.status) << what;
    }
    // A 405 must also name the method that works in its Allow header; the 403 replies carry no
    // such hint to check.
    if (c.status == 405) {
      EXPECT_EQ(res.body.rfind("{\"error\":", 0), 0u) << what;
      bool allow = false;
      for (auto& h : res.headers) allow |= h.name == "Allow" && h.value == "POST";
      EXPECT_TRUE(allow) << what;
    }
  }
  http::Request big = withHeaders(ok, "/api/config");
  big.method = "POST";
  http::Response res;
  // Called directly, as no server is running here to notice a body over the limit.
  svc.tooLarge(big, res);
  EXPECT_EQ(res.status, 413);
  EXPECT_EQ(res.body.rfind("{\"error\":\"request body too large", 0), 0u) << res.body;
}

// The limit is 32 levels and the outer object counts as one: an object holding 31 nested arrays
// passes, one holding 32 does not.
TEST(DecodeJSON, NestingIsLimited) {
  // Opens and then closes the given number of levels: 3 gives [[[]]].
  auto nested = [](int levels, char open, char close) { return std::string(levels, open) + std::string(levels, close); };
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {nested(routes::kMaxDepth, '[', ']'), true},
      {nested(routes::kMaxDepth + 1, '[', ']'), false},
      {"{\"a\":" + nested(routes::kMaxDepth - 1, '[', ']') + "}", true},
      {"{\"a\":" + nested(routes::kMaxDepth, '[', ']') + "}", false},
      {"null", true},
      {"{\"a\":1", false},
  };
  for (const auto& c : cases) {
    nlohmann::json j;
    // An empty string means success; otherwise it is the error text.
    std::string err = routes::decodeJSON(c.text, j);
    EXPECT_EQ(err.empty(), c.ok) << c.text.substr(0, 40) << ": " << err;
  }
  // A whole body of brackets stops at the limit instead of being built.
  nlohmann::json j;
  // 32 MiB of opening brackets, none closed. Getting the depth message instead of a syntax error
  // shows that parsing stopped on the way down, and the value stays null instead of half built.
  std::string err = routes::decodeJSON(std::string(32 << 20, '['), j);
  EXPECT_EQ(err, "JSON nested deeper than 32 levels");
  EXPECT_TRUE(j.is_null());
  // The parser's message, without the library's tag.
  EXPECT_EQ(routes::decodeJSON("{", j).rfind("parse error", 0), 0u);
}
