#include "net/webclient.h"

#include "host/text.h"

namespace webclient {

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

std::string redirectMethod(int status, const std::string& method) {
  if (status == 303 && method != "HEAD") return "GET";
  if ((status == 301 || status == 302) && method != "GET" && method != "HEAD") return "GET";
  return method;
}

std::string redirectTarget(const Url& from, std::string_view location, std::string& text, Url& to) {
  text = url::resolve(from, location);
  if (std::string err = url::parse(text, to); !err.empty()) return "redirect: " + err;
  // A redirect must never strip the encryption the address asked for.
  if (from.scheme == "https" && to.scheme == "http") return "refused redirect from https to http: " + text;
  return {};
}

std::string send(const Request& req, Response& res) {
  res = Response{};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(req.timeoutMs);
  std::string urlText = req.url;
  Url at;
  if (std::string err = url::parse(urlText, at); !err.empty()) return err;
  const Url first = at;
  // Failures name the request as asked, whichever hop they happen on.
  const std::string asked = req.method + " " + req.url + ": ";
  std::string method = req.method;
  bool hasBody = req.hasBody;
  std::vector<Header> headers = req.headers;
  for (int hops = 0;; ++hops) {
    Hop hop;
    std::string err = exchange(method, at, urlText, headers, hasBody, hasBody ? req.body : std::string_view(), deadline,
                               req.maxBody, hop);
    if (!err.empty()) return asked + err;
    if (!isRedirect(hop.status) || hop.location.empty()) {
      res.status = hop.status;
      res.body = std::move(hop.body);
      res.cut = hop.cut;
      if (!hop.bodyError.empty()) res.bodyError = asked + hop.bodyError;
      return {};
    }
    if (hops == 9) return asked + "stopped after 10 redirects";
    std::string next;
    Url nextAt;
    if (err = redirectTarget(at, hop.location, next, nextAt); !err.empty()) return asked + err;
    std::string nextMethod = redirectMethod(hop.status, method);
    if (nextMethod != method) {
      hasBody = false;
      std::erase_if(headers, [](const Header& h) { return text::lower(h.name) == "content-type"; });
    }
    // Credentials stay with the server they were given for.
    if (!url::sameOrigin(first, nextAt)) {
      std::erase_if(headers, [](const Header& h) { return text::lower(h.name) == "authorization"; });
    }
    method = nextMethod;
    at = nextAt;
    urlText = next;
  }
}

}  // namespace webclient
