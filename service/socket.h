#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Blocking TCP on the loopback address. Winsock and BSD sockets behind one
// small interface; errors come back as text.
namespace net {

using sock_t = std::intptr_t;
inline constexpr sock_t kNoSocket = -1;

bool startup();
void closeSocket(sock_t s);

class Socket {
 public:
  Socket() = default;
  explicit Socket(sock_t s) : s_(s) {}
  ~Socket() { reset(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& o) noexcept : s_(std::exchange(o.s_, kNoSocket)) {}
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = std::exchange(o.s_, kNoSocket);
    }
    return *this;
  }
  sock_t get() const { return s_; }
  explicit operator bool() const { return s_ != kNoSocket; }
  // Gives up the handle without closing it.
  sock_t release() { return std::exchange(s_, kNoSocket); }
  void reset() {
    if (s_ != kNoSocket) closeSocket(std::exchange(s_, kNoSocket));
  }

 private:
  sock_t s_ = kNoSocket;
};

// Listener on 127.0.0.1:port that no other socket may share.
Socket listenLoopback(uint16_t port, std::string& err);
// The port a listener was bound to (for port 0).
uint16_t localPort(const Socket& s);
// Blocks for the next connection; an empty socket when the listener closed.
Socket acceptOne(const Socket& listener);
Socket connectLoopback(uint16_t port, int timeoutMs, std::string& err);

// Bytes read (0 at end of stream, -1 on error or time-out).
long recvSome(const Socket& s, char* buf, size_t len);
bool sendAll(const Socket& s, const char* data, size_t len);
// Zero means no limit.
void setTimeouts(const Socket& s, int recvMs, int sendMs);
void setNoDelay(const Socket& s);
// Unblocks a thread waiting in recv on this socket.
void shutdownBoth(const Socket& s);
// Ends our sending; the peer reads what was sent, then the end of stream.
void shutdownSend(const Socket& s);
// Wakes a thread blocked in acceptOne on this listener for good. Windows
// only wakes it by closing the socket; true when it was closed that way (the
// Socket must then be released, not closed again).
bool stopListening(const Socket& listener);
// Waits at most `ms` (negative: without limit) until one of `socks` has
// bytes to read, has closed or has failed; `ready[i]` is then non-zero. False
// when the wait itself failed.
bool waitReadable(const std::vector<sock_t>& socks, int ms, std::vector<char>& ready);
// A datagram socket on loopback that talks to itself: a thread waiting on it
// in waitReadable wakes when another thread calls wake().
Socket makeWaker(std::string& err);
void wake(const Socket& waker);
// Reads every pending wake-up without blocking.
void drainWaker(const Socket& waker);
// How many descriptors this process may hold, after raising the soft limit
// to the hard one where the system has such limits.
size_t raiseDescriptorLimit();

}  // namespace net
