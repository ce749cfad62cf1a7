/*
 * Parses http and https addresses and carries a request through its redirects, one exchange() per
 * hop. After each redirect, send() resolves the new location against the current address, parses
 * it again, and adjusts method, body and headers for the next hop. A single deadline, fixed at the
 * start, is handed to each hop. Errors come back as text and an empty string means an answer
 * arrived, whatever its status, so callers must still look at status and bodyError.
 */
#include "backup/webclient.h"

#include <algorithm>
#include <cctype>

namespace webclient {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// from 0x80 up can be.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The part before the first colon must look like a scheme, so "x/y:z" stays a relative path,
// because the slash is not allowed there.
bool hasScheme(std::string_view s) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.begin() + static_cast<long>(colon), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

// Puts back the brackets that parseUrl strips from an IPv6 host. A port is left out only when it
// is the default of its own scheme: http on 443 keeps ":443".
std::string origin(const Url& u) {
  std::string host = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
  bool defaultPort = (u.scheme == "http" && u.port == 80) || (u.scheme == "https" && u.port == 443);
  return u.scheme + "://" + host + (defaultPort ? "" : ":" + std::to_string(u.port));
}

}  // namespace

// `out` is reset first and filled as parsing goes on, so after an error it may be partly set and
// must not be used.
std::string parseUrl(std::string_view url, Url& out) {
  out = Url{};
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return "invalid URL \"" + std::string(url) + "\": spaces or control characters";
  }
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return "invalid URL: missing scheme";
  out.scheme = lower(url.substr(0, sep));
  if (out.scheme != "http" && out.scheme != "https") return "unsupported protocol scheme \"" + out.scheme + "\"";
  std::string_view rest = url.substr(sep + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return "invalid URL: user information in the address is not supported";
  std::string_view host = authority, port;
  // A bracketed host contains colons itself, so its port is looked for only after the bracket:
  // "[::1]:8080" gives host "::1" and port "8080".
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return "invalid URL: unclosed bracket in host";
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return "invalid URL: bad host";
      port = after.substr(1);
    }
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return "invalid URL: no host";
  out.host = std::string(host);
  out.port = out.scheme == "https" ? 443 : 80;
  // A bare colon, as in "h:", leaves the port empty and keeps the default.
  if (!port.empty()) {
    // At most five digits, so std::stoi cannot overflow or throw; 0 and 99999 get past this test
    // and fail the range check.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      return "invalid URL: bad port \"" + std::string(port) + "\"";
    int p = std::stoi(std::string(port));
    if (p < 1 || p > 65535) return "invalid URL: bad port \"" + std::string(port) + "\"";
    out.port = p;
  }
  // A fragment has meaning only to the client and is not part of what is requested.
  tail = tail.substr(0, tail.find('#'));
  out.target = tail.empty() || tail[0] != '/' ? "/" + std::string(tail) : std::string(tail);
  return {};
}

// With a base target of "/a/b?q", "c" gives "/a/c", "?x" gives "/a/b?x", "/d" gives "/d", and an
// empty location gives the base again.
std::string resolve(const Url& base, std::string_view loc) {
  if (hasScheme(loc)) return std::string(loc);
  if (loc.substr(0, 2) == "//") return base.scheme + ":" + std::string(loc);
  if (!loc.empty() && loc[0] == '/') return origin(base) + std::string(loc);
  // The query is cut first so that a slash inside it is not taken for the end of the folder.
  std::string path = base.target.substr(0, base.target.find('?'));
  if (loc.empty()) return origin(base) + base.target;
  if (loc[0] == '?') return origin(base) + path + std::string(loc);
  return origin(base) + path.substr(0, path.rfind('/') + 1) + std::string(loc);
}

bool sameOrigin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && lower(a.host) == lower(b.host) && a.port == b.port;
}

// Escapes byte by byte, so the two bytes C3 A9 become "%C3%A9". An existing "%" is left alone,
// which keeps escaped text from being escaped twice.
std::string asciiTarget(std::string_view target) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(target.size());
  for (unsigned char c : target) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Other 3xx answers, such as 304, go back to the caller as final.
bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// A PUT answered with 302 goes on as GET, while 307 and 308 keep the method and with it the body.
std::string redirectMethod(int status, const std::string& method) {
  if (status == 303 && method != "HEAD") return "GET";
  if ((status == 301 || status == 302) && method != "GET" && method != "HEAD") return "GET";
  return method;
}

std::string send(const Request& req, Response& res) {
  res = Response{};
  // A steady clock, so setting the system time does not stretch or shorten the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(req.timeoutMs);
  std::string urlText = req.url;
  Url url;
  if (std::string err = parseUrl(urlText, url); !err.empty()) return err;
  const Url first = url;
  // Failures name the request as asked, whichever hop they happen on.
  const std::string asked = req.method + " " + req.url + ": ";
  std::string method = req.method;
  bool hasBody = req.hasBody;
  std::vector<Header> headers = req.headers;
  for (int hops = 0;; ++hops) {
    Hop hop;
    std::string err = exchange(method, url, urlText, headers, hasBody, hasBody ? req.body : std::string_view(), deadline,
                               req.maxBody, hop);
    if (!err.empty()) return asked + err;
    // A redirect without a location cannot be followed and is returned as it is.
    if (!isRedirect(hop.status) || hop.location.empty()) {
      res.status = hop.status;
      res.body = std::move(hop.body);
      res.cut = hop.cut;
      // A body that broke off is not a failed send: status and the part received are kept, and the
      // trouble is told here.
      if (!hop.bodyError.empty()) res.bodyError = asked + hop.bodyError;
      return {};
    }
    // hops starts at 0, so this is the tenth answer; ten requests are made at most.
    if (hops == 9) return asked + "stopped after 10 redirects";
    std::string next = resolve(url, hop.location);
    Url nextUrl;
    if (err = parseUrl(next, nextUrl); !err.empty()) return asked + "redirect: " + err;
    std::string nextMethod = redirectMethod(hop.status, method);
    if (nextMethod != method) {
      // The body goes when the method changes, and Content-Type, which described it, goes too.
      hasBody = false;
      std::erase_if(headers, [](const Header& h) { return lower(h.name) == "content-type"; });
    }
    // Credentials stay with the server they were given for.
    if (!sameOrigin(first, nextUrl)) {
      // Compared with the first address, not the previous hop, and a change from https to http on
      // one host also counts. Once removed, the header stays off even if a later hop leads back.
      std::erase_if(headers, [](const Header& h) { return lower(h.name) == "authorization"; });
    }
    method = nextMethod;
    url = nextUrl;
    urlText = next;
  }
}

}  // namespace webclient
