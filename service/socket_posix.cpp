#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "service/socket.h"

namespace net {

bool startup() { return true; }
void closeSocket(sock_t s) { ::close(static_cast<int>(s)); }

static sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Call it straight after the failing call, since a later one may overwrite errno.
static std::string errText(const char* op) { return std::string(op) + ": " + std::strerror(errno); }

Socket listenLoopback(uint16_t port, std::string& err) {
  // A failed socket() gives -1, which equals kNoSocket, so the Socket tests as empty.
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) {
    err = errText("socket");
    return {};
  }
  // Lets a restarted host bind past old TIME_WAIT entries; a live listener
  // still refuses a second bind.
  int one = 1;
  ::setsockopt(static_cast<int>(s.get()), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback(port);
  if (::bind(static_cast<int>(s.get()), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    err = "listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: " + std::strerror(errno);
    return {};
  }
  if (::listen(static_cast<int>(s.get()), 512) != 0) {
    err = errText("listen");
    return {};
  }
  return s;
}

// Returns 0 on failure, which is never the port of a bound listener.
uint16_t localPort(const Socket& s) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(static_cast<int>(s.get()), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

Socket acceptOne(const Socket& listener) {
  for (;;) {
    int c = ::accept4(static_cast<int>(listener.get()), nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) return Socket(c);
    // A signal or a peer that gave up before being accepted says nothing about the listener, so
    // wait again.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      ::usleep(50 * 1000);  // out of descriptors: let connections drain
      continue;
    }
    // Other errors end the accept loop, among them the one accept reports after stopListening.
    return {};
  }
}

Socket connectLoopback(uint16_t port, int timeoutMs, std::string& err) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) {
    err = errText("socket");
    return {};
  }
  int fd = static_cast<int>(s.get());
  // connect has no time-out of its own, so it runs non-blocking and poll does the waiting. The
  // saved flags are put back on success because recvSome and sendAll expect a blocking socket.
  int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (errno != EINPROGRESS) {
      err = errText("connect");
      return {};
    }
    pollfd p{fd, POLLOUT, 0};
    int r = ::poll(&p, 1, timeoutMs > 0 ? timeoutMs : -1);
    if (r <= 0) {
      err = r == 0 ? "connect: i/o timeout" : errText("connect");
      return {};
    }
    // poll reports a refused connection as writable too; only SO_ERROR tells success from failure.
    int soerr = 0;
    socklen_t len = sizeof soerr;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) {
      err = std::string("connect: ") + std::strerror(soerr);
      return {};
    }
  }
  ::fcntl(fd, F_SETFL, flags);
  return s;
}

long recvSome(const Socket& s, char* buf, size_t len) {
  for (;;) {
    ssize_t n = ::recv(static_cast<int>(s.get()), buf, len, 0);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

bool sendAll(const Socket& s, const char* data, size_t len) {
  while (len > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the process.
    ssize_t n = ::send(static_cast<int>(s.get()), data, len, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // send may take only part: of 10 bytes with 6 accepted, the next round sends the last 4.
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// 1500 ms becomes 1 s and 500000 µs; 0 stays all zero, which the socket options read as no limit.
static timeval tv(int ms) {
  timeval t{};
  t.tv_sec = ms / 1000;
  t.tv_usec = (ms % 1000) * 1000;
  return t;
}

void setTimeouts(const Socket& s, int recvMs, int sendMs) {
  timeval r = tv(recvMs), w = tv(sendMs);
  ::setsockopt(static_cast<int>(s.get()), SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
  ::setsockopt(static_cast<int>(s.get()), SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w);
}

void setNoDelay(const Socket& s) {
  int one = 1;
  ::setsockopt(static_cast<int>(s.get()), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void shutdownBoth(const Socket& s) { ::shutdown(static_cast<int>(s.get()), SHUT_RDWR); }
void shutdownSend(const Socket& s) { ::shutdown(static_cast<int>(s.get()), SHUT_WR); }

bool stopListening(const Socket& listener) {
  // Closing a descriptor another thread blocks on is a race here; shutdown
  // wakes accept on Linux.
  ::shutdown(static_cast<int>(listener.get()), SHUT_RDWR);
  // The descriptor is still open, so the caller's Socket keeps the duty to close it.
  return false;
}

bool waitReadable(const std::vector<sock_t>& socks, int ms, std::vector<char>& ready) {
  std::vector<pollfd> fds(socks.size());
  for (size_t i = 0; i < socks.size(); ++i) fds[i] = {static_cast<int>(socks[i]), POLLIN, 0};
  ready.assign(socks.size(), 0);
  int r;
  do r = ::poll(fds.data(), fds.size(), ms < 0 ? -1 : ms);
  while (r < 0 && errno == EINTR);
  if (r < 0) return false;
  for (size_t i = 0; i < fds.size(); ++i) ready[i] = fds[i].revents != 0;
  return true;
}

Socket makeWaker(std::string& err) {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s) {
    err = errText("socket");
    return {};
  }
  int fd = static_cast<int>(s.get());
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    err = errText("waker");
    return {};
  }
  return s;
}

void wake(const Socket& waker) {
  char b = 1;
  (void)::send(static_cast<int>(waker.get()), &b, 1, MSG_NOSIGNAL);
}

void drainWaker(const Socket& waker) {
  char buf[64];
  while (::recv(static_cast<int>(waker.get()), buf, sizeof buf, 0) > 0) {
  }
}

size_t raiseDescriptorLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 1024;
  // With a soft limit of 1024 and a hard one of 4096 the result is 4096, or 1024 if raising it
  // fails.
  if (r.rlim_cur < r.rlim_max) {
    rlimit want = r;
    want.rlim_cur = r.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &want) == 0) r = want;
  }
  return r.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(r.rlim_cur);
}

}  // namespace net
