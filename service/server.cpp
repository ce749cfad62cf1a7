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
  enum Phase { Idle, Head, Body, Busy, Evicted };
  net::Socket sock;
  Phase phase = Idle;
  Clock::time_point since = Clock::now();
  std::string buf;  // bytes read past the last request: the start of the next
  std::list<Conn*>::iterator at;
};

struct Server::Registry {
  std::mutex lock;
  std::list<Conn*> all;  // every connection counted against the cap
  size_t evicted = 0;    // of those, told to go and not yet gone
  std::vector<Conn*> parked;  // waiting for a request, without a thread
  struct Lingering {
    net::Socket sock;
    Clock::time_point until;
  };
  std::vector<Lingering> lingering;  // answered 503, read out until they close
  net::Socket waker;
};

namespace {
constexpr size_t kMaxLingering = 256;
constexpr auto kLinger = std::chrono::seconds(2);
}  // namespace

Server::Server(Service service, Options opt) : service_(std::move(service)), opt_(opt), conns_(new Registry) {}

Server::~Server() {
  // A listener the platform closed in close() must not be closed twice.
  if (listenerClosed_) listener_.release();
  // conns_ is left to connection threads that may still run.
}

void Server::serveBackground(net::Socket listener) {
  listener_ = std::move(listener);
  std::string err;
  conns_->waker = net::makeWaker(err);
  if (!conns_->waker) throw std::runtime_error("no waker for idle connections: " + err);
  bool started = task::detached([this] { guard::run("http", [this] { watchLoop(); }); }) &&
                 task::detached([this] {
                   guard::run("http", [this] { acceptLoop(); });
                   acceptEnded_ = true;
                 });
  if (!started) throw std::runtime_error("no thread for the accept loop");
}

bool Server::close() {
  if (!closing_.exchange(true) && listener_) listenerClosed_ = net::stopListening(listener_);
  if (conns_->waker) net::wake(conns_->waker);
  for (int i = 0; i < 100 && !acceptEnded_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return acceptEnded_;
}

bool Server::evictOneLocked() {
  Conn* pick = nullptr;
  for (Conn* c : conns_->all)
    if (c->phase == Conn::Idle && (!pick || c->since < pick->since)) pick = c;
  if (!pick) {
    for (Conn* c : conns_->all)
      if ((c->phase == Conn::Head || c->phase == Conn::Body) && (!pick || c->since < pick->since)) pick = c;
  }
  if (!pick) return false;
  pick->phase = Conn::Evicted;
  ++conns_->evicted;
  net::shutdownBoth(pick->sock);  // its thread or the watcher wakes and closes it
  return true;
}

void Server::refuseBusy(net::Socket sock) {
  http::Response res;
  res.status = 503;
  res.set("Content-Type", "text/plain; charset=utf-8");
  res.set("Retry-After", "1");
  res.body = "busy\n";
  std::string out = http::serialize(res, false, false);
  net::setTimeouts(sock, 1000, 1000);
  if (!net::sendAll(sock, out.data(), out.size())) return;
  net::shutdownSend(sock);
  // Closed with its request unread, the socket would reset and the peer
  // could lose the answer; the watcher reads it out first.
  std::lock_guard<std::mutex> g(conns_->lock);
  if (conns_->lingering.size() >= kMaxLingering) return;
  conns_->lingering.push_back({std::move(sock), Clock::now() + kLinger});
  net::wake(conns_->waker);
}

void Server::acceptLoop() {
  while (!closing_) {
    net::Socket sock = net::acceptOne(listener_);
    if (!sock) {
      if (closing_) return;
      continue;
    }
    if (closing_) return;
    std::unique_lock<std::mutex> g(conns_->lock);
    Registry& r = *conns_;
    if (r.all.size() - r.evicted >= static_cast<size_t>(opt_.maxConnections) && !evictOneLocked()) {
      g.unlock();
      refuseBusy(std::move(sock));
      continue;
    }
    // A new connection waits for its first bytes like an idle one.
    auto* c = new Conn;
    c->sock = std::move(sock);
    c->at = r.all.insert(r.all.end(), c);
    r.parked.push_back(c);
    net::wake(r.waker);
  }
}

namespace {

int msUntil(Clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, 1 << 30));
}

}  // namespace

void Server::watchLoop() {
  Registry& r = *conns_;
  std::vector<net::sock_t> socks;
  std::vector<char> ready;
  std::vector<Conn*> wake, drop;
  char sink[16384];
  const auto idle = std::chrono::milliseconds(opt_.idleMs);
  while (!closing_) {
    socks.clear();
    size_t parked = 0, lingering = 0;
    Clock::time_point next = Clock::now() + std::chrono::minutes(1);
    {
      std::lock_guard<std::mutex> g(r.lock);
      socks.push_back(r.waker.get());
      // Only this thread removes entries, so the first `parked` and
      // `lingering` entries stay where they are while it waits.
      parked = r.parked.size();
      lingering = r.lingering.size();
      for (Conn* c : r.parked) {
        socks.push_back(c->sock.get());
        next = std::min(next, c->since + idle);
      }
      for (const auto& l : r.lingering) {
        socks.push_back(l.sock.get());
        next = std::min(next, l.until);
      }
    }
    if (!net::waitReadable(socks, msUntil(next), ready)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (closing_) return;
    if (ready[0]) net::drainWaker(r.waker);
    const Clock::time_point now = Clock::now();
    wake.clear();
    drop.clear();
    std::vector<net::Socket> closing;
    {
      std::lock_guard<std::mutex> g(r.lock);
      std::vector<Conn*> keep;
      for (size_t i = 0; i < r.parked.size(); ++i) {
        Conn* c = r.parked[i];
        bool seen = i < parked;
        if (seen && c->phase == Conn::Evicted) {
          --r.evicted;
          drop.push_back(c);
        } else if (seen && ready[1 + i]) {
          c->phase = Conn::Head;
          c->since = now;
          wake.push_back(c);
        } else if (seen && now - c->since >= idle) {
          drop.push_back(c);
        } else {
          keep.push_back(c);
        }
      }
      r.parked = std::move(keep);
      for (Conn* c : drop) r.all.erase(c->at);
      size_t kept = 0;
      for (size_t i = 0; i < r.lingering.size(); ++i) {
        auto& l = r.lingering[i];
        bool done = false;
        if (i < lingering && ready[1 + parked + i]) done = net::recvSome(l.sock, sink, sizeof sink) <= 0;
        if (done || now >= l.until) closing.push_back(std::move(l.sock));
        else r.lingering[kept++] = std::move(l);
      }
      r.lingering.resize(kept);
    }
    for (Conn* c : drop) delete c;
    for (Conn* c : wake) {
      if (task::detached([this, c] { runConnection(c); })) continue;
      std::lock_guard<std::mutex> g(r.lock);  // no thread to be had: the connection closes
      r.all.erase(c->at);
      delete c;
    }
  }
}

void Server::runConnection(Conn* c) {
  bool again = false;
  guard::run("http", [&] { again = serveConnection(*c); });
  {
    std::lock_guard<std::mutex> g(conns_->lock);
    if (again && c->phase != Conn::Evicted && !closing_) {
      c->phase = Conn::Idle;
      c->since = Clock::now();
      conns_->parked.push_back(c);
      net::wake(conns_->waker);
      return;
    }
    if (c->phase == Conn::Evicted) --conns_->evicted;
    conns_->all.erase(c->at);
  }
  delete c;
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

}  // namespace

bool Server::serveConnection(Conn& conn) {
  const net::Socket& sock = conn.sock;
  net::setNoDelay(sock);
  std::string& buf = conn.buf;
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
    // The watcher hands a connection over once bytes are waiting (or it
    // closed); from its first byte on, the whole head must come within headMs.
    if (buf.empty() && !readWithin(opt_.idleMs)) return false;
    if (!setPhase(Conn::Head)) return false;
    const Clock::time_point headDeadline = Clock::now() + std::chrono::milliseconds(opt_.headMs);

    http::Request req;
    http::Error err;
    size_t consumed = 0;
    http::Parse p;
    while ((p = http::parseHead(buf, opt_.limits, req, consumed, err)) == http::Parse::Incomplete) {
      if (!readBy(headDeadline)) return false;
    }
    if (p == http::Parse::Bad) return refuse(sock, err), false;
    buf.erase(0, consumed);
    // Until its route runs, a connection may be evicted for a newer one.
    if (!setPhase(Conn::Body)) return false;

    // The route's checks and limit come before any of the body is read.
    http::Limits limits = opt_.limits;
    {
      http::Response refused;
      size_t maxBody = limits.maxBody;
      if (service_.admit && !service_.admit(req, refused, maxBody))
        return sendClosing(sock, refused, req.method == "HEAD"), false;
      limits.maxBody = std::min(maxBody, limits.maxBody);
    }
    auto tooLarge = [&](const http::Error& e) {
      if (e.status != 413 || !service_.tooLarge) return refuse(sock, e);
      http::Response res;
      service_.tooLarge(req, res);
      sendClosing(sock, res, req.method == "HEAD");
    };

    http::BodyFraming framing;
    if (!http::bodyFraming(req, limits, framing, err)) return tooLarge(err), false;
    if (framing.kind != http::BodyFraming::None) {
      // HTTP/1.0 clients do not know the interim answer.
      const std::string* expect = req.header("Expect");
      if (req.minor >= 1 && expect && http::iequals(*expect, "100-continue") && buf.empty()) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        if (!net::sendAll(sock, kContinue, sizeof kContinue - 1)) return false;
      }
    }
    // A body has the head's time to start, then must keep to minBodyRate:
    // each byte that came earns its time, an announced one nothing.
    const Clock::time_point bodyStart = Clock::now();
    auto bodyDeadline = [&](size_t received) {
      return bodyStart + std::chrono::milliseconds(opt_.headMs) +
             std::chrono::milliseconds(received * 1000 / std::max<size_t>(opt_.minBodyRate, 1));
    };
    if (framing.kind == http::BodyFraming::Length) {
      while (buf.size() < framing.length) {
        if (!readBy(bodyDeadline(buf.size()))) return false;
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
        if (p == http::Parse::Bad) return tooLarge(err), false;
        if (!readBy(bodyDeadline(received))) return false;
      }
    }

    if (!setPhase(Conn::Busy)) return false;
    bool keepAlive = req.wantsKeepAlive() && !framing.forceClose && !closing_;
    http::Response res;
    service_.handle(req, res);
    if (req.minor == 0 && keepAlive) res.set("Connection", "keep-alive");
    std::string out = http::serialize(res, keepAlive, req.method == "HEAD");
    bool sent = net::sendAll(sock, out.data(), out.size());
    if (res.afterSend) res.afterSend();
    if (!sent || !keepAlive) return false;
    if (!buf.empty()) continue;  // pipelined: the next request is here
    // A busy client's next request comes soon: the thread waits a moment for
    // it, then leaves the connection to the watcher.
    if (!setPhase(Conn::Idle)) return false;
    net::setTimeouts(sock, recvMs = opt_.keepThreadMs, opt_.idleMs);
    long n = net::recvSome(sock, chunk, sizeof chunk);
    if (n == 0) return false;
    if (n < 0) return true;
    buf.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace server
