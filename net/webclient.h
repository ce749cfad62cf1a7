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
  // A redirect to another server is not followed (Fault::foreign): what is
  // sent, an uploaded document above all, goes only where it was addressed.
  bool sameOriginOnly = false;
};

// What kind of failure a transport error was, so callers can say it in
// their own words before the detail.
enum class Fault { none, address, network, tls, timeout, redirect, foreign };

struct Response {
  int status = 0;
  Fault fault = Fault::none;  // set when send() returns an error
  std::string method;         // of the request that got the status (a 303 turns a PUT into a GET)
  std::string url;            // where that request went (for Fault::foreign, where it was sent on to)
  bool crossOrigin = false;   // it went to another server, without the credentials
  // The WWW-Authenticate values of the answer, one per header line.
  std::vector<std::string> challenges;
  // The answer's validators, as sent (empty when it had none).
  std::string etag, lastModified;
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
// The method a redirect continues with: 303 continues as GET without a body,
// 301/302 turn only a POST into a GET (what browsers do with forms); every
// other method, an upload above all, keeps itself and its body.
std::string redirectMethod(int status, const std::string& method);
bool isRedirect(int status);
// Where a redirect from `from` to `location` leads, as text and parsed; the
// error when it may not be followed (a bad address, or https to http).
std::string redirectTarget(const Url& from, std::string_view location, std::string& text, Url& to);
// Whether the challenges of a 401 leave Basic authentication possible (no
// challenge at all counts as possible: nothing says otherwise).
bool basicOffered(const std::vector<std::string>& challenges);

// One request without following redirects; the platform's half of send().
struct Hop {
  int status = 0;
  std::string location;
  std::string body;
  bool cut = false;
  std::string bodyError;  // see Response
  std::vector<std::string> challenges;
  std::string etag, lastModified;
  Fault fault = Fault::network;  // of a returned error: network, tls or timeout
};
std::string exchange(const std::string& method, const Url& url, const std::string& urlText,
                     const std::vector<Header>& headers, bool hasBody, std::string_view body,
                     std::chrono::steady_clock::time_point deadline, size_t maxBody, Hop& out);

}  // namespace webclient
