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

using namespace std::chrono_literals;

namespace {

std::string readAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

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
  std::string log = readAll((dir / "host.log").string());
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
