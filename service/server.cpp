#include "service/server.h"

#include <algorithm>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "host/guard.h"
#include "host/task.h"

namespace server {

using Clock = std::chrono::steady_clock;

void Service::operator()(const http::Request& req, http::Response& res) const {
  size_t maxBody = SIZE_MAX;
  if (admit && !admit(req, res, maxBody)) return;
  if (req.body.size() > maxBody && tooLarge) return tooLarge(req, res);
  handle(req, res);
}

struct Server::Conn {
  enum Phase { Idle, Head, Busy, Evicted };
  net::Socket sock;
  Phase phase = Idle;
  Clock::time_point since = Clock::now();
};

struct Server::Registry {
  std::mutex lock;
  std::list<Conn*> all;
};

Server::Server(Service service, Options opt) : service_(std::move(service)), opt_(opt), conns_(new Registry) {}

Server::~Server() {
  // A listener the platform closed in close() must not be closed twice.
  if (listenerClosed_) listener_.release();
  // conns_ is left to connection threads that may still run.
}

void Server::serveBackground(net::Socket listener) {
  listener_ = std::move(listener);
  bool started = task::detached([this] {
    guard::run("http", [this] { acceptLoop(); });
    acceptEnded_ = true;
  });
  if (!started) throw std::runtime_error("no thread for the accept loop");
}

bool Server::close() {
  if (!closing_.exchange(true) && listener_) listenerClosed_ = net::stopListening(listener_);
  for (int i = 0; i < 100 && !acceptEnded_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return acceptEnded_;
}

bool Server::evictOne() {
  std::lock_guard<std::mutex> g(conns_->lock);
  Conn* pick = nullptr;
  for (Conn::Phase want : {Conn::Idle, Conn::Head}) {
    for (Conn* c : conns_->all)
      if (c->phase == want && (!pick || c->since < pick->since)) pick = c;
    if (pick) break;
  }
  if (!pick) return false;
  pick->phase = Conn::Evicted;
  net::shutdownBoth(pick->sock);  // its thread wakes from recv and ends
  return true;
}

static void sendBusy(const net::Socket& conn) {
  http::Response res;
  res.status = 503;
  res.set("Content-Type", "text/plain; charset=utf-8");
  res.body = "busy\n";
  std::string out = http::serialize(res, false, false);
  net::sendAll(conn, out.data(), out.size());
}

void Server::acceptLoop() {
  while (!closing_) {
    net::Socket sock = net::acceptOne(listener_);
    if (!sock) {
      if (closing_) return;
      continue;
    }
    if (closing_) return;
    if (live_.load() >= opt_.maxConnections && !evictOne()) {
      sendBusy(sock);
      continue;
    }
    ++live_;
    // The socket is moved into the task only once it runs, so a refused
    // start leaves it here to close.
    auto held = std::make_shared<net::Socket>(std::move(sock));
    bool started = task::detached([this, held] {
      Conn conn;
      conn.sock = std::move(*held);
      std::list<Conn*>::iterator at;
      {
        std::lock_guard<std::mutex> g(conns_->lock);
        at = conns_->all.insert(conns_->all.end(), &conn);
      }
      guard::run("http", [&] { serveConnection(conn); });
      {
        std::lock_guard<std::mutex> g(conns_->lock);
        conns_->all.erase(at);
      }
      conn.sock.reset();
      --live_;
    });
    if (!started) --live_;  // no thread to be had: the connection closes with `held`
  }
}

namespace {

// After an error answer the peer may still be sending a body we will not
// read. Closing at once would reset the connection and could destroy the
// answer in the peer's buffers, so stop sending, then read and drop what
// comes, bounded in time and bytes.
void lingerClose(const net::Socket& c) {
  net::shutdownSend(c);
  const auto until = Clock::now() + std::chrono::seconds(2);
  size_t dropped = 0;
  char buf[16384];
  while (dropped < (64u << 20)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return;
    net::setTimeouts(c, static_cast<int>(left), 1000);
    long n = net::recvSome(c, buf, sizeof buf);
    if (n <= 0) return;
    dropped += static_cast<size_t>(n);
  }
}

void sendClosing(const net::Socket& c, const http::Response& res, bool headOnly) {
  std::string out = http::serialize(res, false, headOnly);
  net::sendAll(c, out.data(), out.size());
  lingerClose(c);
}

// A plain error reply; the connection closes afterwards.
void refuse(const net::Socket& c, const http::Error& err) {
  http::Response res;
  res.status = err.status;
  res.set("Content-Type", "text/plain; charset=utf-8");
  res.set("X-Content-Type-Options", "nosniff");
  res.body = std::to_string(err.status) + " " + std::string(http::reason(err.status)) + ": " + err.message + "\n";
  sendClosing(c, res, false);
}

int msUntil(Clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30));
}

}  // namespace

void Server::serveConnection(Conn& conn) {
  const net::Socket& sock = conn.sock;
  net::setNoDelay(sock);
  std::string buf;
  char chunk[16384];
  auto setPhase = [&](Conn::Phase p) {
    std::lock_guard<std::mutex> g(conns_->lock);
    if (conn.phase == Conn::Evicted) return false;
    conn.phase = p;
    conn.since = Clock::now();
    return true;
  };
  // One read that must end by `deadline`; false at end of stream, error or
  // the deadline.
  int recvMs = -1;  // the receive time-out set last; setting it costs two calls
  auto readWithin = [&](int ms) -> bool {
    if (ms != recvMs) net::setTimeouts(sock, recvMs = ms, opt_.idleMs);
    long n = net::recvSome(sock, chunk, sizeof chunk);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<size_t>(n));
    return true;
  };
  auto readBy = [&](Clock::time_point deadline) -> bool {
    int left = msUntil(deadline);
    return left > 0 && readWithin(left);
  };

  for (;;) {
    // Between requests the connection is idle and may be evicted; from its
    // first byte on, the whole head must come within headMs.
    if (buf.empty()) {
      if (!setPhase(Conn::Idle)) return;
      if (!readWithin(opt_.idleMs)) return;
    }
    if (!setPhase(Conn::Head)) return;
    const Clock::time_point headDeadline = Clock::now() + std::chrono::milliseconds(opt_.headMs);

    http::Request req;
    http::Error err;
    size_t consumed = 0;
    http::Parse p;
    while ((p = http::parseHead(buf, opt_.limits, req, consumed, err)) == http::Parse::Incomplete) {
      if (!readBy(headDeadline)) return;
    }
    if (p == http::Parse::Bad) return refuse(sock, err);
    buf.erase(0, consumed);
    if (!setPhase(Conn::Busy)) return;

    // The route's checks and limit come before any of the body is read.
    http::Limits limits = opt_.limits;
    {
      http::Response refused;
      size_t maxBody = limits.maxBody;
      if (service_.admit && !service_.admit(req, refused, maxBody))
        return sendClosing(sock, refused, req.method == "HEAD");
      limits.maxBody = std::min(maxBody, limits.maxBody);
    }
    auto tooLarge = [&](const http::Error& e) {
      if (e.status != 413 || !service_.tooLarge) return refuse(sock, e);
      http::Response res;
      service_.tooLarge(req, res);
      sendClosing(sock, res, req.method == "HEAD");
    };

    http::BodyFraming framing;
    if (!http::bodyFraming(req, limits, framing, err)) return tooLarge(err);
    if (framing.kind != http::BodyFraming::None) {
      // HTTP/1.0 clients do not know the interim answer.
      const std::string* expect = req.header("Expect");
      if (req.minor >= 1 && expect && http::iequals(*expect, "100-continue") && buf.empty()) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        if (!net::sendAll(sock, kContinue, sizeof kContinue - 1)) return;
      }
    }
    // A body gets the head's time again plus a second per minBodyRate bytes.
    const Clock::time_point bodyStart = Clock::now();
    auto bodyDeadline = [&](size_t bytes) {
      return bodyStart + std::chrono::milliseconds(opt_.headMs) +
             std::chrono::milliseconds(bytes * 1000 / std::max<size_t>(opt_.minBodyRate, 1));
    };
    if (framing.kind == http::BodyFraming::Length) {
      const Clock::time_point deadline = bodyDeadline(framing.length);
      while (buf.size() < framing.length) {
        if (!readBy(deadline)) return;
      }
      req.body = buf.substr(0, framing.length);
      buf.erase(0, framing.length);
    } else if (framing.kind == http::BodyFraming::Chunked) {
      http::ChunkDecoder dec(limits.maxBody);
      size_t received = 0;
      for (;;) {
        size_t used = 0;
        p = dec.feed(buf, used, req.body, err);
        received += used;
        buf.erase(0, used);
        if (p == http::Parse::Done) break;
        if (p == http::Parse::Bad) return tooLarge(err);
        if (!readBy(bodyDeadline(received))) return;
      }
    }

    bool keepAlive = req.wantsKeepAlive() && !framing.forceClose && !closing_;
    http::Response res;
    service_.handle(req, res);
    if (req.minor == 0 && keepAlive) res.set("Connection", "keep-alive");
    const bool headOnly = req.method == "HEAD";
    // A large body (a whole data document) goes out from where it is, not
    // copied in behind its head.
    const bool apart = !headOnly && res.body.size() > 64 * 1024;
    std::string out = http::serialize(res, keepAlive, headOnly || apart);
    bool sent = net::sendAll(sock, out.data(), out.size()) &&
                (!apart || net::sendAll(sock, res.body.data(), res.body.size()));
    if (res.afterSend) res.afterSend();
    if (!sent || !keepAlive) return;
  }
}

}  // namespace server
