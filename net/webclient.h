#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "net/url.h"

// An HTTP(S) client for addresses outside the host: the cloud copy now, the
// updater later. WinHTTP on Windows, libcurl elsewhere; both verify
// certificates with the system's store, take the proxy from the environment
// and follow redirects, but never from https to http.
namespace webclient {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  bool hasBody = false;
  std::string_view body;  // must outlive send()
  int timeoutMs = 20000;  // the whole exchange: connect, redirects, headers, body
  size_t maxBody = 1 << 20;  // at most this much of the answer is read; the rest is dropped
};

struct Response {
  int status = 0;
  std::string body;
  bool cut = false;  // the answer was longer than maxBody
  // The status arrived but reading the body failed (a peer that closed or
  // stalled mid-body): what the status says may still be judged, the body not.
  std::string bodyError;
};

// Empty once a status arrived (any status); else the transport's error text.
std::string send(const Request& req, Response& res);

// Portable pieces both transports share, exposed for tests.
using url::Url;
// The method a redirect continues with (303, and 301/302 after anything but
// GET or HEAD, continue as GET without a body).
std::string redirectMethod(int status, const std::string& method);
bool isRedirect(int status);
// Where a redirect from `from` to `location` leads, as text and parsed; the
// error when it may not be followed (a bad address, or https to http).
std::string redirectTarget(const Url& from, std::string_view location, std::string& text, Url& to);

// One request without following redirects; the platform's half of send().
struct Hop {
  int status = 0;
  std::string location;
  std::string body;
  bool cut = false;
  std::string bodyError;  // see Response
};
std::string exchange(const std::string& method, const Url& url, const std::string& urlText,
                     const std::vector<Header>& headers, bool hasBody, std::string_view body,
                     std::chrono::steady_clock::time_point deadline, size_t maxBody, Hop& out);

}  // namespace webclient
