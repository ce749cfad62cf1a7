#include <gtest/gtest.h>

#include <set>

#include "app/routes.h"
#include "service/routes.h"

namespace {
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
}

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

TEST(Dispatch, OneTableOfEveryRoute) {
  routes::Table table = app::routeTable();
  std::set<std::string> paths;
  for (const auto& r : table) {
    EXPECT_TRUE(r.handler) << r.path;
    EXPECT_TRUE(paths.insert(r.path).second) << "twice: " << r.path;
  }
  EXPECT_EQ(paths.size(), 22u);
  EXPECT_EQ(table.front().path, "/");
  for (const auto& r : table) EXPECT_TRUE(r.path == "/" || r.path.rfind("/api/", 0) == 0) << r.path;
}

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
      {"/api/focus", {{"Host", "127.0.0.1:27140"}}, 200, "{\"ok\":true}\n", "application/json; charset=utf-8"},
      // Listed, not built yet: answered as any unknown path.
      {"/api/update/check", {{"Host", "127.0.0.1:27140"}}, 404, "404 page not found\n", "text/plain; charset=utf-8"},
      {"/api/install", {{"Host", "127.0.0.1:27140"}, {"Sec-Fetch-Site", "cross-site"}}, 403, "forbidden\n",
       "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    http::Response res;
    dispatch(withHeaders(c.headers, c.path), res);
    EXPECT_EQ(res.status, c.status) << c.path;
    EXPECT_EQ(res.body.substr(0, c.body.size()), c.body) << c.path;
    std::string type;
    for (auto& h : res.headers)
      if (h.name == "Content-Type") type = h.value;
    EXPECT_EQ(type, c.type) << c.path;
  }
}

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
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(res.body.back(), '\n');
  EXPECT_EQ(res.body.rfind("{\"error\":\"bad ", 0), 0u);
  bool cacheOff = false;
  for (auto& h : res.headers) cacheOff |= h.name == "Cache-Control" && h.value == "no-store";
  EXPECT_TRUE(cacheOff);
}
