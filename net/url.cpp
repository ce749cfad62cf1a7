#include "net/url.h"

#include <algorithm>
#include <cctype>

#include "host/text.h"

namespace url {

namespace {

bool hasScheme(std::string_view s) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.begin() + static_cast<long>(colon), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescape(std::string_view s, bool plusIsSpace = true) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+' && plusIsSpace) {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexVal(s[i + 1]) >= 0 && hexVal(s[i + 2]) >= 0) {
      out += static_cast<char>(hexVal(s[i + 1]) * 16 + hexVal(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The path of an absolute address made clean, its query and fragment kept.
std::string cleanPath(std::string address) {
  size_t sep = address.find("://");
  if (sep == std::string::npos) return address;
  size_t pathAt = address.find_first_of("/?#", sep + 3);
  if (pathAt == std::string::npos || address[pathAt] != '/') return address;
  size_t pathEnd = address.find_first_of("?#", pathAt);
  std::string_view path = std::string_view(address).substr(pathAt, pathEnd == std::string::npos ? std::string::npos : pathEnd - pathAt);
  return address.substr(0, pathAt) + removeDotSegments(path) +
         (pathEnd == std::string::npos ? std::string() : address.substr(pathEnd));
}

}  // namespace

std::string origin(const Url& u) {
  // parse strips the brackets, so a host with a colon gets them back to keep its colons apart from
  // the port: "::1" with port 8080 gives "[::1]:8080".
  std::string host = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
  bool defaultPort = (u.scheme == "http" && u.port == 80) || (u.scheme == "https" && u.port == 443);
  return u.scheme + "://" + host + (defaultPort ? "" : ":" + std::to_string(u.port));
}

std::string parse(std::string_view url, Url& out) {
  // The fields are filled step by step, so after an error out may be half set and must not be
  // used.
  out = Url{};
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return "invalid URL \"" + std::string(url) + "\": spaces or control characters";
  }
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return "invalid URL: missing scheme";
  out.scheme = text::lower(url.substr(0, sep));
  if (out.scheme != "http" && out.scheme != "https") return "unsupported protocol scheme \"" + out.scheme + "\"";
  std::string_view rest = url.substr(sep + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return "invalid URL: user information in the address is not supported";
  std::string_view host = authority, port;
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
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      return "invalid URL: bad port \"" + std::string(port) + "\"";
    int p = std::stoi(std::string(port));
    if (p < 1 || p > 65535) return "invalid URL: bad port \"" + std::string(port) + "\"";
    out.port = p;
  }
  tail = tail.substr(0, tail.find('#'));
  // A bare query still needs a path before it: "?q=1" becomes "/?q=1", and an empty tail becomes
  // "/".
  out.target = tail.empty() || tail[0] != '/' ? "/" + std::string(tail) : std::string(tail);
  return {};
}

bool sameOrigin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && text::lower(a.host) == text::lower(b.host) && a.port == b.port;
}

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

std::string escapePath(std::string_view address) {
  static const char hex[] = "0123456789ABCDEF";
  size_t sep = address.find("://");
  size_t pathAt = sep == std::string_view::npos ? std::string_view::npos : address.find('/', sep + 3);
  if (pathAt == std::string_view::npos) return std::string(address);
  std::string out(address.substr(0, pathAt));
  for (size_t i = pathAt; i < address.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(address[i]);
    bool escape = c <= 0x20 || c >= 0x7f || std::string_view("\"#<>?\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
    // For "%" this replaces the test above: "a%20b" keeps its escape, while "50%" becomes "50%25".
    if (c == '%') escape = i + 2 >= address.size() || hexVal(address[i + 1]) < 0 || hexVal(address[i + 2]) < 0;
    if (!escape) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string removeDotSegments(std::string_view in) {
  std::string out;
  // Drops the last segment of out and the "/" before it.
  auto popSegment = [&] {
    size_t slash = out.rfind('/');
    // With no slash left, out is simply emptied, so surplus steps stop at the root: "/../../a"
    // gives "/a".
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) in.remove_prefix(3);
    else if (in.starts_with("./")) in.remove_prefix(2);
    else if (in.starts_with("/./")) in.remove_prefix(2);
    else if (in == "/.") in = "/";
    else if (in.starts_with("/../")) {
      // The last "/" of the four characters stays to open the next segment: for "/a/b/../c", in
      // becomes "/c", out drops from "/a/b" to "/a", and the result is "/a/c".
      in.remove_prefix(3);
      popSegment();
    } else if (in == "/..") {
      in = "/";
      popSegment();
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // The search skips a leading "/", so a segment moves over together with the slash before it
      // and in gets shorter on each pass.
      size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      out += in.substr(0, next);
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

std::string resolve(const Url& base, std::string_view loc) {
  if (hasScheme(loc)) return cleanPath(std::string(loc));
  if (loc.substr(0, 2) == "//") return cleanPath(base.scheme + ":" + std::string(loc));
  if (!loc.empty() && loc[0] == '/') return cleanPath(origin(base) + std::string(loc));
  std::string path = base.target.substr(0, base.target.find('?'));
  // An empty location means the base itself, query included; this test must come before loc[0] is
  // read.
  if (loc.empty()) return origin(base) + base.target;
  if (loc[0] == '?') return origin(base) + path + std::string(loc);
  // Only the last segment of the base path is replaced: "/a/b?x=1" with "c" gives "/a/c".
  return cleanPath(origin(base) + path.substr(0, path.rfind('/') + 1) + std::string(loc));
}

std::string queryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    // Pairs are split before unescaping, so an encoded "&" or "=" stays part of its key or value.
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    size_t eq = pair.find('=');
    std::string k = unescape(pair.substr(0, eq));
    if (k != key) continue;
    // A key without "=" gives an empty string, the same as a key that is absent.
    return eq == std::string_view::npos ? std::string() : unescape(pair.substr(eq + 1));
  }
  return {};
}

std::string percentDecode(std::string_view s) { return unescape(s, false); }

}  // namespace url
