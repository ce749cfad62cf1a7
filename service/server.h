#pragma once
#include <atomic>
#include <functional>
#include <cstddef>
#include <string>

#include "service/http.h"
#include "service/socket.h"

// The loopback HTTP/1.1 server. A connection with a request under way runs
// on a thread of its own, so a handler that waits for seconds delays nobody
// else; a connection waiting for its next request holds no thread: one
// thread watches them all and hands each back to a thread of its own when
// bytes arrive (a thread costs a megabyte under Wine).
namespace server {

using Handler = std::function<void(const http::Request&, http::Response&)>;

// What the server asks of the routes, in the order it asks it.
struct Service {
  // Looks at a request head before any of its body is read. False refuses
  // the request with `res` (the connection closes after it); true admits it
  // with `maxBody`, the most body bytes its route takes.
  std::function<bool(const http::Request& head, http::Response& res, size_t& maxBody)> admit;
  // The answer to a body longer than the admitted limit.
  Handler tooLarge;
  Handler handle;

  // All three for a request already read whole (tests, in-process callers).
  void operator()(const http::Request& req, http::Response& res) const;
};

struct Options {
  http::Limits limits;
  int idleMs = 120000;      // a keep-alive connection idle this long is closed
  // How long a connection keeps its thread after a reply before it waits
  // for its next request without one.
  int keepThreadMs = 1000;
  int headMs = 10000;       // a request head must arrive whole within this
  // A body must come at this many bytes a second at least, on average, after
  // a start of headMs: a client that announces megabytes and sends nothing
  // is gone after headMs.
  size_t minBodyRate = 16 * 1024;
  int maxConnections = 1024;
};

class Server {
 public:
  Server(Handler handler, Options opt = {}) : Server(Service{{}, {}, std::move(handler)}, opt) {}
  Server(Service service, Options opt = {});
  ~Server();
  // Takes the listener and serves it on a background thread.
  void serveBackground(net::Socket listener);
  // Stops accepting and wakes the accepting thread; running requests finish
  // on their own. True when the accepting thread ended within a second.
  bool close();

 private:
  struct Conn;
  struct Registry;
  void acceptLoop();
  // Watches the connections that wait for a request and the ones refused
  // as busy that are read out before they close.
  void watchLoop();
  void runConnection(Conn* conn);
  // True when the connection waits for its next request; false to close it.
  bool serveConnection(Conn& conn);
  // Makes room for one more connection (with the registry locked): the
  // longest idle connection goes first, then the oldest unfinished head or
  // body. False when every connection is busy in a route.
  bool evictOneLocked();
  // Answers 503 to a connection past the cap and reads what it still sends,
  // so the answer is not lost under a reset.
  void refuseBusy(net::Socket sock);

  Service service_;
  Options opt_;
  net::Socket listener_;
  bool listenerClosed_ = false;
  std::atomic<bool> closing_{false};
  std::atomic<bool> acceptEnded_{false};
  Registry* conns_;
};

}  // namespace server
