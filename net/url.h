#pragma once
#include <string>
#include <string_view>

// Addresses: parsing the ones the client sends to, resolving the redirects it
// meets, and reading the query strings the local routes receive.
namespace url {

struct Url {
  std::string scheme;  // "http" or "https"
  std::string host;    // without brackets
  int port = 0;
  std::string target;  // path and query, at least "/"
};

// Empty on success; refuses other schemes, spaces and control characters.
std::string parse(std::string_view text, Url& out);
// A Location header resolved against the address it came from, with the dot
// segments of its path removed as a browser would.
std::string resolve(const Url& base, std::string_view location);
// "." and ".." steps taken out of a path; ".." never climbs above the root.
std::string removeDotSegments(std::string_view path);
// Same scheme, host and port: the only place credentials may follow a redirect to.
bool sameOrigin(const Url& a, const Url& b);
// "scheme://host[:port]", the port left out when it is the scheme's own.
std::string origin(const Url& u);
// The request target with every byte outside ASCII written as %XX of its
// UTF-8, as browsers send it; what is already escaped stays as it is.
std::string asciiTarget(std::string_view target);

// An address whose path is all path: every byte not allowed raw in a path
// ("#", "?", space and other controls, a "%" not starting an escape, bytes
// outside ASCII, and the few characters browsers escape) written as %XX, so a
// folder named "C# notes?" stays one folder. Scheme and host are kept as given.
std::string escapePath(std::string_view address);

// %XX escapes turned into their bytes; "+" stays itself.
std::string percentDecode(std::string_view s);

// The first value of `key` in a URL query string, percent-decoded ("+" is a space).
std::string queryValue(std::string_view query, std::string_view key);

}  // namespace url
