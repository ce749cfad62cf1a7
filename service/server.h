#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "service/http.h"
#include "service/socket.h"

// The loopback HTTP/1.1 server. Every connection runs on a thread of its own,
// so a handler that waits for seconds delays nobody else and idle keep-alive
// connections never hold a worker another request needs.
namespace server {

using Handler = std::function<void(const http::Request&, http::Response&)>;

struct Options {
  http::Limits limits;
  int idleMs = 120000;      // a keep-alive connection idle this long is closed
  int maxConnections = 1024;
};

class Server {
 public:
  Server(Handler handler, Options opt = {}) : handler_(std::move(handler)), opt_(opt) {}
  // Takes the listener and serves it on a background thread.
  void serveBackground(net::Socket listener);
  // Stops accepting; running requests finish on their own.
  void close();

 private:
  void acceptLoop();
  void serveConnection(net::Socket conn);

  Handler handler_;
  Options opt_;
  net::Socket listener_;
  std::atomic<int> live_{0};
  std::atomic<bool> closing_{false};
};

}  // namespace server
