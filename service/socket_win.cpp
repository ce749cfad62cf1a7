#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include "host/win/wstr.h"
#include "service/socket.h"

namespace net {

bool startup() {
  WSADATA d;
  return WSAStartup(MAKEWORD(2, 2), &d) == 0;
}

void closeSocket(sock_t s) { ::closesocket(static_cast<SOCKET>(s)); }

static SOCKET raw(const Socket& s) { return static_cast<SOCKET>(s.get()); }

static sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Takes the code as an argument because connectLoopback also reports codes read from SO_ERROR.
static std::string errText(const char* op, int code) { return std::string(op) + ": " + win::errorText(static_cast<DWORD>(code)); }

static Socket newSocket() {
  // Not inheritable: browsers and helpers started later must not hold our
  // port. Overlapped, as socket() makes them: on sockets without the flag
  // the receive and send time-outs never fire.
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  // INVALID_SOCKET is an unsigned value, so failure is mapped to kNoSocket explicitly.
  return Socket(s == INVALID_SOCKET ? kNoSocket : static_cast<sock_t>(s));
}

Socket listenLoopback(uint16_t port, std::string& err) {
  Socket s = newSocket();
  if (!s) {
    err = errText("socket", WSAGetLastError());
    return {};
  }
  // No other socket may bind the same address while we hold it.
  BOOL one = TRUE;
  ::setsockopt(raw(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in a = loopback(port);
  if (::bind(raw(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    err = "listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: " + win::errorText(static_cast<DWORD>(WSAGetLastError()));
    return {};
  }
  if (::listen(raw(s), SOMAXCONN) != 0) {
    err = errText("listen", WSAGetLastError());
    return {};
  }
  return s;
}

uint16_t localPort(const Socket& s) {
  sockaddr_in a{};
  int len = sizeof a;
  if (::getsockname(raw(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

Socket acceptOne(const Socket& listener) {
  for (;;) {
    SOCKET c = ::accept(raw(listener), nullptr, nullptr);
    if (c != INVALID_SOCKET) {
      // A child process that inherited the connection would keep it open after we close our end.
      SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
      return Socket(static_cast<sock_t>(c));
    }
    int e = WSAGetLastError();
    // A peer that reset its connection before it was accepted does not harm the listener.
    if (e == WSAECONNRESET || e == WSAEINTR) continue;
    // Out of sockets or buffers: the pause keeps the loop from spinning while other connections
    // end.
    if (e == WSAEMFILE || e == WSAENOBUFS) {
      Sleep(50);
      continue;
    }
    return {};
  }
}

Socket connectLoopback(uint16_t port, int timeoutMs, std::string& err) {
  Socket s = newSocket();
  if (!s) {
    err = errText("socket", WSAGetLastError());
    return {};
  }
  u_long nb = 1;
  ::ioctlsocket(raw(s), FIONBIO, &nb);
  sockaddr_in a = loopback(port);
  if (::connect(raw(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    int e = WSAGetLastError();
    // For a non-blocking connect, WSAEWOULDBLOCK means the attempt is under way.
    if (e != WSAEWOULDBLOCK) {
      err = errText("connect", e);
      return {};
    }
    // Winsock's select reports a finished connect in the write set and a failed one in the except
    // set. Watching only the write set would turn a refusal into a time-out, or an endless wait
    // without one.
    fd_set wr, ex;
    FD_ZERO(&wr);
    FD_ZERO(&ex);
    FD_SET(raw(s), &wr);
    FD_SET(raw(s), &ex);
    // 1500 ms becomes 1 s and 500000 µs. For zero or less, select gets a null pointer instead and
    // waits without limit.
    timeval t{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int r = ::select(0, nullptr, &wr, &ex, timeoutMs > 0 ? &t : nullptr);
    if (r <= 0) {
      err = r == 0 ? "connect: i/o timeout" : errText("connect", WSAGetLastError());
      return {};
    }
    if (FD_ISSET(raw(s), &ex)) {
      int soerr = 0;
      int len = sizeof soerr;
      ::getsockopt(raw(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soerr), &len);
      // Falls back to "refused" when SO_ERROR holds 0, so the message does not describe a success.
      err = errText("connect", soerr ? soerr : WSAECONNREFUSED);
      return {};
    }
  }
  // Back to blocking mode, which recvSome and sendAll rely on.
  nb = 0;
  ::ioctlsocket(raw(s), FIONBIO, &nb);
  return s;
}

long recvSome(const Socket& s, char* buf, size_t len) {
  // recv takes an int length, so a request is capped at 1 GiB; callers must expect short reads
  // anyway.
  int n = ::recv(raw(s), buf, static_cast<int>(len > 1u << 30 ? 1u << 30 : len), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

bool sendAll(const Socket& s, const char* data, size_t len) {
  while (len > 0) {
    // Capped to fit an int: 3 GiB takes at least three sends.
    int chunk = static_cast<int>(len > 1u << 30 ? 1u << 30 : len);
    int n = ::send(raw(s), data, chunk, 0);
    if (n == SOCKET_ERROR) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

void setTimeouts(const Socket& s, int recvMs, int sendMs) {
  // Winsock takes these time-outs as a DWORD of milliseconds, not as a timeval.
  DWORD r = static_cast<DWORD>(recvMs), w = static_cast<DWORD>(sendMs);
  ::setsockopt(raw(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&r), sizeof r);
  ::setsockopt(raw(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&w), sizeof w);
}

void setNoDelay(const Socket& s) {
  BOOL one = TRUE;
  ::setsockopt(raw(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

void shutdownBoth(const Socket& s) { ::shutdown(raw(s), SD_BOTH); }
void shutdownSend(const Socket& s) { ::shutdown(raw(s), SD_SEND); }

bool stopListening(const Socket& listener) {
  // shutdown on a listener fails (WSAENOTCONN) and leaves accept blocked.
  ::closesocket(raw(listener));
  // The Socket still holds the old handle value, which the system may hand out again; closing it a
  // second time could hit an unrelated socket.
  return true;
}

bool waitReadable(const std::vector<sock_t>& socks, int ms, std::vector<char>& ready) {
  std::vector<WSAPOLLFD> fds(socks.size());
  for (size_t i = 0; i < socks.size(); ++i) fds[i] = {static_cast<SOCKET>(socks[i]), POLLRDNORM, 0};
  ready.assign(socks.size(), 0);
  if (::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms < 0 ? -1 : ms) == SOCKET_ERROR) return false;
  for (size_t i = 0; i < fds.size(); ++i) ready[i] = fds[i].revents != 0;
  return true;
}

Socket makeWaker(std::string& err) {
  SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    err = errText("socket", WSAGetLastError());
    return {};
  }
  Socket out(static_cast<sock_t>(s));
  u_long nb = 1;
  ::ioctlsocket(s, FIONBIO, &nb);
  // A datagram to a port nobody reads would make the next recv fail with a reset.
  BOOL no = FALSE;
  DWORD got = 0;
  ::WSAIoctl(s, SIO_UDP_CONNRESET, &no, sizeof no, nullptr, 0, &got, nullptr, nullptr);
  sockaddr_in a = loopback(0);
  int len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    err = errText("waker", WSAGetLastError());
    return {};
  }
  return out;
}

void wake(const Socket& waker) {
  char b = 1;
  ::send(raw(waker), &b, 1, 0);
}

void drainWaker(const Socket& waker) {
  char buf[64];
  while (::recv(raw(waker), buf, sizeof buf, 0) > 0) {
  }
}

// Sockets are not bound by a descriptor table here.
size_t raiseDescriptorLimit() { return SIZE_MAX; }

}  // namespace net
