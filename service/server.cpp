#include "service/server.h"

#include <thread>

#include "host/guard.h"

namespace server {

void Server::serveBackground(net::Socket listener) {
  listener_ = std::move(listener);
  std::thread([this] { guard::run("http", [this] { acceptLoop(); }); }).detach();
}

void Server::close() {
  closing_ = true;
  if (listener_) net::shutdownBoth(listener_);
}

void Server::acceptLoop() {
  while (!closing_) {
    net::Socket conn = net::acceptOne(listener_);
    if (!conn) {
      if (closing_) return;
      continue;
    }
    if (live_.load() >= opt_.maxConnections) {
      http::Response res;
      res.status = 503;
      res.set("Content-Type", "text/plain; charset=utf-8");
      res.body = "busy\n";
      std::string out = http::serialize(res, false, false);
      net::sendAll(conn, out.data(), out.size());
      continue;
    }
    ++live_;
    try {
      std::thread([this, c = std::move(conn)]() mutable {
        guard::run("http", [&] { serveConnection(std::move(c)); });
        --live_;
      }).detach();
    } catch (const std::system_error&) {
      --live_;  // no thread to be had: the connection closes with `conn`
    }
  }
}

namespace {

// Sends a plain error reply; the connection closes afterwards.
void refuse(const net::Socket& c, const http::Error& err) {
  http::Response res;
  res.status = err.status;
  res.set("Content-Type", "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.body = std::to_string(err.status) + " " + std::string(http::reason(err.status)) + ": " + err.message + "\n";
  std::string out = http::serialize(res, false, false);
  net::sendAll(c, out.data(), out.size());
}

}  // namespace

void Server::serveConnection(net::Socket conn) {
  net::setNoDelay(conn);
  net::setTimeouts(conn, opt_.idleMs, opt_.idleMs);
  std::string buf;
  char chunk[16384];
  auto readMore = [&]() -> bool {
    long n = net::recvSome(conn, chunk, sizeof chunk);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
    return true;
  };

  for (;;) {
    http::Request req;
    http::Error err;
    size_t consumed = 0;
    http::Parse p;
    while ((p = http::parseHead(buf, opt_.limits, req, consumed, err)) == http::Parse::Incomplete) {
      if (!readMore()) return;
    }
    if (p == http::Parse::Bad) return refuse(conn, err);
    buf.erase(0, consumed);

    http::BodyFraming framing;
    if (!http::bodyFraming(req, opt_.limits, framing, err)) return refuse(conn, err);
    if (framing.kind != http::BodyFraming::None) {
      const std::string* expect = req.header("Expect");
      if (expect && http::iequals(*expect, "100-continue") && buf.empty()) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        if (!net::sendAll(conn, kContinue, sizeof kContinue - 1)) return;
      }
    }
    if (framing.kind == http::BodyFraming::Length) {
      while (buf.size() < framing.length) {
        if (!readMore()) return;
      }
      req.body = buf.substr(0, framing.length);
      buf.erase(0, framing.length);
    } else if (framing.kind == http::BodyFraming::Chunked) {
      http::ChunkDecoder dec(opt_.limits.maxBody);
      for (;;) {
        size_t used = 0;
        p = dec.feed(buf, used, req.body, err);
        buf.erase(0, used);
        if (p == http::Parse::Done) break;
        if (p == http::Parse::Bad) return refuse(conn, err);
        if (!readMore()) return;
      }
    }

    bool keepAlive = req.wantsKeepAlive() && !framing.forceClose && !closing_;
    http::Response res;
    handler_(req, res);
    if (req.minor == 0 && keepAlive) res.set("Connection", "keep-alive");
    std::string out = http::serialize(res, keepAlive, req.method == "HEAD");
    bool sent = net::sendAll(conn, out.data(), out.size());
    if (res.afterSend) res.afterSend();
    if (!sent || !keepAlive) return;
  }
}

}  // namespace server
