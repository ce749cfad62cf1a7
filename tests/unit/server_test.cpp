#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/appinfo.h"
#include "service/client.h"
#include "service/server.h"
#include "tests/unit/files.h"

using namespace std::chrono_literals;

namespace {

// A server on an ephemeral port with three routes: one that fails, one that
// blocks until released, one that answers.
struct Fixture : ::testing::Test {
  std::atomic<bool> release{false};
  std::atomic<int> blocked{0};
  std::unique_ptr<server::Server> srv;
  uint16_t port = 0;
  std::filesystem::path dir;

  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("corvalin-unit-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                   std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(dir);
    app::setDataDir(dir.string());
    srv = std::make_unique<server::Server>([this](const http::Request& req, http::Response& res) {
      if (req.path == "/boom") throw std::runtime_error("handler failed on purpose");
      if (req.path == "/block") {
        ++blocked;
        while (!release) std::this_thread::sleep_for(5ms);
      }
      res.body = "ok:" + req.path + ":" + req.body;
    });
    std::string err;
    net::Socket l = net::listenLoopback(0, err);
    ASSERT_TRUE(l) << err;
    port = net::localPort(l);
    srv->serveBackground(std::move(l));
  }
  void TearDown() override {
    release = true;
    srv->close();
    std::this_thread::sleep_for(20ms);
    std::filesystem::remove_all(dir);
    // The server object stays alive for detached connection threads.
    srv.release();
  }
};

}  // namespace

TEST_F(Fixture, FailingHandlerLosesOnlyItsConnection) {
  client::Reply boom = client::request(port, "GET", "/boom", "", "", 2000);
  EXPECT_FALSE(boom.error.empty());
  client::Reply ok = client::request(port, "POST", "/ok", "text/plain", "body", 2000);
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(ok.body, "ok:/ok:body");
  // The connection closes as the guard catches the failure, a moment before
  // it writes its line: wait for the line rather than race it.
  std::string log;
  for (int i = 0; i < 500 && log.find("PANIC http:") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
    log = readAll((dir / "host.log").string());
  }
  EXPECT_NE(log.find("PANIC http: handler failed on purpose\n"), std::string::npos) << log;
}

TEST_F(Fixture, BlockedRequestsDelayNobody) {
  std::vector<std::thread> waiters;
  for (int i = 0; i < 8; ++i) waiters.emplace_back([&] { client::request(port, "GET", "/block", "", "", 10000); });
  while (blocked < 8) std::this_thread::sleep_for(2ms);
  client::Reply ok = client::request(port, "GET", "/ok", "", "", 2000);
  EXPECT_EQ(ok.body, "ok:/ok:");
  release = true;
  for (auto& t : waiters) t.join();
}

TEST_F(Fixture, KeepAliveChunkedAndPipelined) {
  std::string err;
  net::Socket s = net::connectLoopback(port, 2000, err);
  ASSERT_TRUE(s) << err;
  net::setTimeouts(s, 2000, 2000);
  std::string wire =
      "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"
      "GET /b HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi"
      "GET /c HTTP/1.0\r\n\r\n";
  ASSERT_TRUE(net::sendAll(s, wire.data(), wire.size()));
  std::string in;
  char buf[4096];
  long n;
  while ((n = net::recvSome(s, buf, sizeof buf)) > 0) in.append(buf, static_cast<size_t>(n));
  EXPECT_NE(in.find("ok:/a:abc"), std::string::npos) << in;
  EXPECT_NE(in.find("ok:/b:hi"), std::string::npos) << in;
  EXPECT_NE(in.find("Connection: close\r\n\r\nok:/c:"), std::string::npos) << in;  // 1.0 closes
}

namespace {

// A server whose routes refuse Host "evil" on the head and take at most
// 1 KiB of body, with short time limits so the slow cases end quickly.
struct Abuse : ::testing::Test {
  std::unique_ptr<server::Server> srv;
  uint16_t port = 0;
  std::atomic<int> handled{0};
  std::atomic<bool> release{false};

  void start(server::Options opt) {
    server::Service svc;
    svc.admit = [](const http::Request& req, http::Response& res, size_t& maxBody) {
      if (req.headerOr("Host") == "evil") {
        res.status = 403;
        res.body = "forbidden\n";
        return false;
      }
      maxBody = 1024;
      return true;
    };
    svc.tooLarge = [](const http::Request&, http::Response& res) {
      res.status = 413;
      res.body = "{\"error\":\"too large\"}\n";
    };
    svc.handle = [this](const http::Request& req, http::Response& res) {
      ++handled;
      while (req.path == "/block" && !release) std::this_thread::sleep_for(5ms);
      res.body = "ok:" + req.path + ":" + req.body;
    };
    srv = std::make_unique<server::Server>(std::move(svc), opt);
    std::string err;
    net::Socket l = net::listenLoopback(0, err);
    ASSERT_TRUE(l) << err;
    port = net::localPort(l);
    srv->serveBackground(std::move(l));
  }
  void TearDown() override {
    release = true;
    if (srv) srv->close();
    srv.release();  // detached connection threads may still use it
  }

  net::Socket connect() {
    std::string err;
    net::Socket s = net::connectLoopback(port, 2000, err);
    EXPECT_TRUE(s) << err;
    return s;
  }
  // Everything the server sends until it closes; `closed` is false when the
  // read gave up after `ms` with the connection still open.
  static std::string readToEnd(const net::Socket& s, int ms, bool* closed = nullptr) {
    net::setTimeouts(s, ms, ms);
    std::string in;
    char buf[4096];
    long n;
    while ((n = net::recvSome(s, buf, sizeof buf)) > 0) in.append(buf, static_cast<size_t>(n));
    if (closed) *closed = n == 0;
    return in;
  }
};

}  // namespace

TEST_F(Abuse, RequestsThatMustNotHoldAConnection) {
  server::Options opt;
  opt.headMs = 300;
  opt.minBodyRate = 1000;
  start(opt);
  struct Case {
    const char* name;
    std::string first;
    std::string later;  // sent 200 ms after `first`, if any
    std::string want;   // start of the answer; empty: closed without one
    bool forbidden;     // the answer must not contain this text
    std::string never;
  } cases[] = {
      {"refused on the head, body never sent",
       "POST /x HTTP/1.1\r\nHost: evil\r\nContent-Length: 33554432\r\n\r\n", "", "HTTP/1.1 403", false, ""},
      {"declared body over the route's limit",
       "POST /x HTTP/1.1\r\nHost: ok\r\nContent-Length: 2000\r\n\r\n", "", "HTTP/1.1 413", false, ""},
      {"chunked body over the route's limit",
       "POST /x HTTP/1.1\r\nHost: ok\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, 'a') + "\r\n1\r\n",
       "", "HTTP/1.1 413", false, ""},
      {"HTTP/1.0 gets no interim answer",
       "POST /x HTTP/1.0\r\nHost: ok\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n", "hi", "HTTP/1.1 200", true,
       "100 Continue"},
      {"two Host headers", "GET /x HTTP/1.1\r\nHost: ok\r\nHost: evil\r\n\r\n", "", "HTTP/1.1 400", false, ""},
      {"a head that never ends", "GET /x HTTP/1.1\r\nHo", "", "", false, ""},
      {"a head trickling in", "GET /x HTTP/1.1\r\n", "X-A: 1\r\n", "", false, ""},
      {"a body that stops", "POST /x HTTP/1.1\r\nHost: ok\r\nContent-Length: 100\r\n\r\nab", "", "", false, ""},
  };
  for (const auto& c : cases) {
    net::Socket s = connect();
    ASSERT_TRUE(net::sendAll(s, c.first.data(), c.first.size())) << c.name;
    if (!c.later.empty()) {
      std::this_thread::sleep_for(200ms);
      net::sendAll(s, c.later.data(), c.later.size());
    }
    bool closed = false;
    std::string in = readToEnd(s, 5000, &closed);
    EXPECT_TRUE(closed) << c.name << ": still open after 5 s";
    EXPECT_EQ(in.substr(0, c.want.size()), c.want) << c.name << ": " << in.substr(0, 200);
    if (c.want.empty()) {
      EXPECT_EQ(in.find("ok:"), std::string::npos) << c.name;
    }
    if (c.forbidden) {
      EXPECT_EQ(in.find(c.never), std::string::npos) << c.name << ": " << in;
    }
  }
  EXPECT_EQ(handled.load(), 1);  // only the HTTP/1.0 request reached the route
}

TEST_F(Abuse, ErrorAnswerReachesAClientStillSending) {
  start({});
  // The server answers 413 from the head while the client is still pushing
  // megabytes; closing at once would reset the connection under the answer.
  for (int round = 0; round < 5; ++round) {
    net::Socket s = connect();
    std::string head = "POST /x HTTP/1.1\r\nHost: ok\r\nContent-Length: 8388608\r\n\r\n";
    std::thread pusher([&] {
      std::string body(8 << 20, 'x');
      net::sendAll(s, head.data(), head.size());
      net::sendAll(s, body.data(), body.size());
    });
    std::string in = readToEnd(s, 5000);
    pusher.join();
    EXPECT_EQ(in.rfind("HTTP/1.1 413", 0), 0u) << "round " << round << ": " << in.substr(0, 100);
    EXPECT_NE(in.find("{\"error\":\"too large\"}"), std::string::npos) << round;
  }
}

TEST_F(Abuse, IdleConnectionsMakeRoomForNewClients) {
  server::Options opt;
  opt.maxConnections = 4;
  start(opt);
  // One slow head, then idle keep-alive connections, up to the cap.
  net::Socket slow = connect();
  net::sendAll(slow, "GET /slow HTTP/1.1\r\n", 20);
  std::this_thread::sleep_for(50ms);
  std::vector<net::Socket> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(connect());
    std::string ka = "GET /ka HTTP/1.1\r\nHost: ok\r\n\r\n";
    net::sendAll(idle.back(), ka.data(), ka.size());
    char buf[512];
    net::setTimeouts(idle.back(), 2000, 2000);
    ASSERT_GT(net::recvSome(idle.back(), buf, sizeof buf), 0);
  }
  // Four live: each new client is still served, the idle ones going first
  // and the slow head staying (it still has its time).
  std::vector<net::Socket> fresh;
  for (int i = 0; i < 3; ++i) {
    fresh.push_back(connect());
    std::string req = "GET /new HTTP/1.1\r\nHost: ok\r\n\r\n";
    net::sendAll(fresh.back(), req.data(), req.size());
    char buf[512];
    net::setTimeouts(fresh.back(), 2000, 2000);
    long n = net::recvSome(fresh.back(), buf, sizeof buf);
    ASSERT_GT(n, 0) << i;
    EXPECT_NE(std::string(buf, static_cast<size_t>(n)).find("ok:/new:"), std::string::npos) << i;
  }
  int idleClosed = 0;
  for (auto& s : idle) {
    bool closed = false;
    readToEnd(s, 500, &closed);
    idleClosed += closed;
  }
  EXPECT_EQ(idleClosed, 3);
  bool slowClosed = false;
  readToEnd(slow, 300, &slowClosed);
  EXPECT_FALSE(slowClosed);
}

TEST_F(Abuse, BodiesThatDoNotComeMakeRoomAndBusyIsHeard) {
  server::Options opt;
  opt.maxConnections = 3;
  start(opt);
  // Two connections busy in a route, one announcing a body it never sends.
  std::vector<net::Socket> busy;
  for (int i = 0; i < 2; ++i) {
    busy.push_back(connect());
    std::string req = "GET /block HTTP/1.1\r\nHost: ok\r\n\r\n";
    net::sendAll(busy.back(), req.data(), req.size());
  }
  while (handled < 2) std::this_thread::sleep_for(5ms);
  net::Socket silent = connect();
  std::string announce = "POST /x HTTP/1.1\r\nHost: ok\r\nContent-Length: 1000\r\n\r\n";
  net::sendAll(silent, announce.data(), announce.size());
  std::this_thread::sleep_for(100ms);
  // The silent body makes room for a new client...
  {
    net::Socket s = connect();
    std::string req = "GET /new HTTP/1.1\r\nHost: ok\r\nConnection: close\r\n\r\n";
    net::sendAll(s, req.data(), req.size());
    EXPECT_NE(readToEnd(s, 2000).find("ok:/new:"), std::string::npos);
  }
  bool closed = false;
  readToEnd(silent, 500, &closed);
  EXPECT_TRUE(closed);
  // ...but busy routes do not: the next client hears 503, though it sent a
  // body the server never read.
  busy.push_back(connect());
  std::string block = "GET /block HTTP/1.1\r\nHost: ok\r\n\r\n";
  net::sendAll(busy.back(), block.data(), block.size());
  while (handled < 4) std::this_thread::sleep_for(5ms);
  for (int round = 0; round < 3; ++round) {
    net::Socket late = connect();
    std::string req = "POST /x HTTP/1.1\r\nHost: ok\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'x');
    net::sendAll(late, req.data(), req.size());
    std::string in = readToEnd(late, 3000);
    EXPECT_EQ(in.rfind("HTTP/1.1 503", 0), 0u) << round << ": " << in.substr(0, 100);
  }
  EXPECT_EQ(handled.load(), 4);
}

TEST_F(Abuse, CloseStopsTheListener) {
  start({});
  EXPECT_EQ(client::request(port, "GET", "/a", "", "", 2000).status, 200);
  EXPECT_TRUE(srv->close());  // the accepting thread has ended
  client::Reply r = client::request(port, "GET", "/a", "", "", 1000);
  EXPECT_NE(r.status, 200);
}
