#include "service/client.h"

#include <cctype>
#include <chrono>
#include <cstdlib>

#include "service/http.h"
#include "service/socket.h"

namespace client {

Reply request(uint16_t port, const std::string& method, const std::string& path, const std::string& contentType,
              const std::string& body, int timeoutMs) {
  Reply r;
  net::Socket s = net::connectLoopback(port, timeoutMs, r.error);
  if (!s) return r;
  r.connected = true;
  net::setTimeouts(s, timeoutMs, timeoutMs);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);

  std::string out = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  if (!contentType.empty()) out += "Content-Type: " + contentType + "\r\n";
  out += "\r\n" + body;
  if (!net::sendAll(s, out.data(), out.size())) {
    r.error = "write failed";
    return r;
  }

  // Read to the end of the stream: we asked the server to close.
  std::string in;
  char buf[8192];
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      r.error = "i/o timeout";
      return r;
    }
    long n = net::recvSome(s, buf, sizeof buf);
    if (n < 0) {
      r.error = "read failed or timed out";
      return r;
    }
    if (n == 0) break;
    in.append(buf, static_cast<size_t>(n));
    if (in.size() > (1u << 20)) {
      r.error = "reply too large";
      return r;
    }
  }
  size_t headEnd = in.find("\r\n\r\n");
  if (in.compare(0, 9, "HTTP/1.1 ") != 0 && in.compare(0, 9, "HTTP/1.0 ") != 0) {
    r.error = "malformed reply";
    return r;
  }
  if (headEnd == std::string::npos || in.size() < 12) {
    r.error = "malformed reply";
    return r;
  }
  r.status = std::atoi(in.substr(9, 3).c_str());
  r.body = in.substr(headEnd + 4);
  // A chunked reply is decoded; anything else is read to the end of stream.
  std::string head = in.substr(0, headEnd + 2);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (head.find("\r\ntransfer-encoding: chunked\r\n") != std::string::npos) {
    http::ChunkDecoder dec(1u << 20);
    std::string body;
    http::Error err;
    size_t used = 0;
    if (dec.feed(r.body, used, body, err) != http::Parse::Done) {
      r.error = "malformed chunked reply";
      return r;
    }
    r.body = std::move(body);
  }
  return r;
}

}  // namespace client
