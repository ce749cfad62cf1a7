#pragma once
#include <string>

// A minimal HTTP/1.1 client for our own service on the loopback address: the
// single-instance check and the hand-over.
namespace client {

struct Reply {
  int status = 0;
  std::string body;
  std::string error;  // non-empty when no complete reply was had
  bool connected = false;  // something accepted the connection
};

// timeoutMs bounds the whole exchange (connect, send, read).
Reply request(uint16_t port, const std::string& method, const std::string& path, const std::string& contentType,
              const std::string& body, int timeoutMs);

}  // namespace client
