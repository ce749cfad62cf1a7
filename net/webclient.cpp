#include "net/webclient.h"

#include "host/text.h"

namespace webclient {

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

std::string redirectMethod(int status, const std::string& method) {
  // 303 turns any method but HEAD into GET, 301 and 302 do so only for POST, and other statuses
  // leave it alone: a PUT answered with 302 stays PUT.
  if (status == 303 && method != "HEAD") return "GET";
  if ((status == 301 || status == 302) && method == "POST") return "GET";
  return method;
}

std::string redirectTarget(const Url& from, std::string_view location, std::string& text, Url& to) {
  text = url::resolve(from, location);
  if (std::string err = url::parse(text, to); !err.empty()) return "redirect: " + err;
  // A redirect must never strip the encryption the address asked for.
  if (from.scheme == "https" && to.scheme == "http") return "refused redirect from https to http: " + text;
  return {};
}

bool basicOffered(const std::vector<std::string>& challenges) {
  if (challenges.empty()) return true;
  for (const std::string& c : challenges) {
    // One line may hold several challenges: "Digest realm=\"a\", Basic realm=\"a\"".
    std::string l = text::lower(c);
    for (size_t at = l.find("basic"); at != std::string::npos; at = l.find("basic", at + 5)) {
      size_t before = l.find_last_not_of(" \t", at == 0 ? 0 : at - 1);
      // The word counts as a scheme only at the start of the line or after a comma, blanks aside:
      // in "digest realm="basic"" a quote comes before it, so it is passed over.
      bool starts = at == 0 || before == std::string::npos || (l[before] == ',' && at > before);
      bool ends = at + 5 == l.size() || l[at + 5] == ' ' || l[at + 5] == '\t' || l[at + 5] == ',';
      if (starts && ends) return true;
    }
  }
  return false;
}

std::string send(const Request& req, Response& res) {
  res = Response{};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(req.timeoutMs);
  std::string urlText = req.url;
  Url at;
  if (std::string err = url::parse(urlText, at); !err.empty()) {
    res.fault = Fault::address;
    return err;
  }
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
    if (!err.empty()) {
      res.fault = hop.fault;
      return asked + err;
    }
    if (!isRedirect(hop.status) || hop.location.empty()) {
      res.status = hop.status;
      res.method = method;
      res.url = urlText;
      res.crossOrigin = !url::sameOrigin(first, at);
      res.challenges = std::move(hop.challenges);
      res.etag = std::move(hop.etag);
      res.lastModified = std::move(hop.lastModified);
      res.body = std::move(hop.body);
      res.cut = hop.cut;
      if (!hop.bodyError.empty()) res.bodyError = asked + hop.bodyError;
      return {};
    }
    res.fault = Fault::redirect;
    if (hops == 9) return asked + "stopped after 10 redirects";
    std::string next;
    Url nextAt;
    if (err = redirectTarget(at, hop.location, next, nextAt); !err.empty()) return asked + err;
    if (req.sameOriginOnly && !url::sameOrigin(first, nextAt)) {
      res.fault = Fault::foreign;
      res.status = hop.status;
      res.url = next;
      return asked + "refused redirect to another server: " + next;
    }
    res.fault = Fault::none;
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
