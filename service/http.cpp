#include "service/http.h"

#include <cstdint>

namespace http {

// ASCII only and free of the locale; other bytes pass unchanged.
static char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The first match wins. The pointer leads into headers, so it holds only until that list changes.
const std::string* Request::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return &h.value;
  return nullptr;
}

std::string Request::headerOr(std::string_view name, std::string_view fallback) const {
  const std::string* v = header(name);
  return v ? *v : std::string(fallback);
}

// True when the comma-separated header list holds `token`.
static bool hasToken(std::string_view list, std::string_view token) {
  size_t pos = 0;
  // After the last piece pos is size + 1, which ends the loop: in "keep-alive, Upgrade" with its
  // 19 characters it goes 0, 11, 20.
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view t = list.substr(pos, comma - pos);
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (iequals(t, token)) return true;
    pos = comma + 1;
  }
  return false;
}

// close wins over keep-alive. Without either, HTTP/1.1 stays open and HTTP/1.0 does not.
bool Request::wantsKeepAlive() const {
  std::string conn = headerOr("Connection");
  if (hasToken(conn, "close")) return false;
  if (minor >= 1) return true;
  return hasToken(conn, "keep-alive");
}

void Response::set(std::string_view name, std::string_view value) {
  for (auto& h : headers) {
    if (iequals(h.name, name)) {
      h.value = value;
      return;
    }
  }
  headers.push_back({std::string(name), std::string(value)});
}

static bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds capitals onto small letters, 0x41 to 0x61, and brings nothing else into
  // the range: 0x5b becomes 0x7b, just past z.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

static Parse bad(Error& err, int status, std::string msg) {
  err.status = status;
  err.message = std::move(msg);
  return Parse::Bad;
}

Parse parseHead(std::string_view buf, const Limits& limits, Request& req, size_t& consumed, Error& err) {
  // Blank lines before a request are tolerated, as RFC 9112 asks.
  size_t start = 0;
  while (start < buf.size() && (buf[start] == '\r' || buf[start] == '\n')) ++start;
  if (start > 64) return bad(err, 400, "too many empty lines");
  size_t end = buf.find("\r\n\r\n", start);
  // A line ending in a bare LF is refused rather than guessed at; checked as
  // bytes arrive so such a head never waits for an end it will not send.
  size_t scanEnd = end == std::string_view::npos ? buf.size() : end;
  for (size_t i = buf.find('\n', start); i < scanEnd; i = buf.find('\n', i + 1)) {
    if (buf[i - 1] != '\r') return bad(err, 400, "malformed line ending");
  }
  if (end == std::string_view::npos) {
    if (buf.size() - start > limits.maxHead) return bad(err, 431, "request header fields too large");
    return Parse::Incomplete;
  }
  if (end - start + 4 > limits.maxHead) return bad(err, 431, "request header fields too large");
  std::string_view head = buf.substr(start, end - start + 2);
  consumed = end + 4;

  req = Request{};
  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || sp1 == 0 || sp2 == sp1 + 1)
    return bad(err, 400, "malformed request line");
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  for (unsigned char c : method)
    if (!isTokenChar(c)) return bad(err, 400, "malformed method");
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7f) return bad(err, 400, "malformed request target");
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !digit(version[5]) || version[6] != '.' ||
      !digit(version[7]))
    return bad(err, 400, "malformed HTTP version");
  if (version[5] != '1') return bad(err, 505, "unsupported HTTP version");
  std::string_view authority;
  if (target.front() != '/' && target != "*") {
    // Absolute form: the path and query, and the authority that names the server.
    size_t scheme = target.find("://");
    if (scheme == std::string_view::npos) return bad(err, 400, "malformed request target");
    size_t slash = target.find_first_of("/?#", scheme + 3);
    authority = target.substr(scheme + 3, (slash == std::string_view::npos ? target.size() : slash) - scheme - 3);
    if (authority.empty()) return bad(err, 400, "malformed request target");
    target = slash == std::string_view::npos ? std::string_view() : target.substr(slash);
    if (!target.empty() && target.front() == '#') return bad(err, 400, "malformed request target");
  }
  // "http://host?q" has the empty path, which is "/".
  std::string ownTarget;
  if (target.empty() || target.front() == '?') {
    ownTarget = "/" + std::string(target);
    target = ownTarget;
  }
  req.method = std::string(method);
  req.authority = std::string(authority);
  req.target = std::string(target);
  req.minor = version[7] - '0';
  size_t q = target.find('?');
  req.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));

  size_t pos = eol + 2;
  while (pos < head.size()) {
    size_t next = head.find("\r\n", pos);
    std::string_view h = head.substr(pos, next - pos);
    pos = next + 2;
    if (h.front() == ' ' || h.front() == '\t') return bad(err, 400, "obsolete header folding");
    size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return bad(err, 400, "malformed header line");
    std::string_view name = h.substr(0, colon);
    for (unsigned char c : name)
      if (!isTokenChar(c)) return bad(err, 400, "malformed header name");
    std::string_view value = h.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    for (unsigned char c : value)
      if ((c < 0x20 && c != '\t') || c == 0x7f) return bad(err, 400, "malformed header value");
    if (req.headers.size() >= 200) return bad(err, 431, "too many header fields");
    if (iequals(name, "Host") && req.header("Host")) return bad(err, 400, "repeated Host header");
    req.headers.push_back({std::string(name), std::string(value)});
  }
  return Parse::Done;
}

bool bodyFraming(const Request& req, const Limits& limits, BodyFraming& out, Error& err) {
  out = BodyFraming{};
  const std::string* te = nullptr;
  const std::string* cl = nullptr;
  for (const auto& h : req.headers) {
    if (iequals(h.name, "Transfer-Encoding")) {
      if (te) {
        err = {400, "repeated Transfer-Encoding"};
        return false;
      }
      te = &h.value;
    } else if (iequals(h.name, "Content-Length")) {
      // Repeats are allowed when their text is the same; 5 and 05 conflict.
      if (cl && *cl != h.value) {
        err = {400, "conflicting Content-Length"};
        return false;
      }
      cl = &h.value;
    }
  }
  if (te) {
    if (!iequals(*te, "chunked")) {
      err = {501, "unsupported transfer encoding"};
      return false;
    }
    out.kind = BodyFraming::Chunked;
    // Chunked decides the body when both headers are there, and forceClose asks for the connection
    // to end after it.
    out.forceClose = cl != nullptr;
    return true;
  }
  if (cl) {
    // Eighteen digits stay below 10^18, far inside 64 bits, so the sum below cannot overflow.
    if (cl->empty() || cl->size() > 18) {
      err = {400, "malformed Content-Length"};
      return false;
    }
    uint64_t n = 0;
    for (char c : *cl) {
      if (c < '0' || c > '9') {
        err = {400, "malformed Content-Length"};
        return false;
      }
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > limits.maxBody) {
      err = {413, "request body too large"};
      return false;
    }
    // A length of 0 is treated like no body at all.
    out.kind = n ? BodyFraming::Length : BodyFraming::None;
    out.length = static_cast<size_t>(n);
  }
  return true;
}

static int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Takes input cut at any byte and goes on from state_. It stops right after the body, so consumed
// leaves the bytes of a following request in place. body must be the same string on each call,
// starting empty, as the limit is measured by its size.
Parse ChunkDecoder::feed(std::string_view in, size_t& consumed, std::string& body, Error& err) {
  size_t i = 0;
  auto fail = [&](int status, const char* msg) {
    consumed = i;
    return bad(err, status, msg);
  };
  while (i < in.size()) {
    char c = in[i];
    switch (state_) {
      case Size: {
        int d = hexDigit(c);
        if (d >= 0) {
          // Fifteen digits are 60 bits, so the value fits a 64-bit size_t; leading zeros count as
          // digits. 1a gives 1, then 1 * 16 + 10 = 26.
          if (++sizeDigits_ > 15) return fail(413, "chunk too large");
          remaining_ = remaining_ * 16 + static_cast<size_t>(d);
          ++i;
        } else if (sizeDigits_ == 0) {
          return fail(400, "malformed chunk size");
        } else if (c == ';') {
          // No white space around the size: parsers that skip it and parsers
          // that stop at it would read different bodies from one message.
          state_ = SizeExt;
          ++i;
        } else if (c == '\r') {
          state_ = SizeLF;
          ++i;
        } else {
          return fail(400, "malformed chunk size");
        }
        break;
      }
      case SizeExt:
        if (c == '\r') state_ = SizeLF;
        else if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
          return fail(400, "malformed chunk extension");
        // trailerLen_ serves as the extension's length here; SizeLF clears it before the trailer
        // needs it.
        if (++trailerLen_ > 4096) return fail(400, "chunk extension too long");
        ++i;
        break;
      case SizeLF:
        if (c != '\n') return fail(400, "malformed chunk size line");
        ++i;
        sizeDigits_ = 0;
        trailerLen_ = 0;
        // Size 0 is the last chunk. remaining_ needs no reset for the next size, since Data counts
        // it down to 0.
        if (remaining_ == 0) {
          state_ = Trailer;
        } else {
          // Checked on the announced size, before a byte of the chunk is stored.
          if (body.size() + remaining_ > max_) return fail(413, "request body too large");
          state_ = Data;
        }
        break;
      case Data: {
        // With 10 bytes to go and 4 at hand it takes 4 and stays in Data with 6 left for the next
        // call.
        size_t take = std::min(remaining_, in.size() - i);
        body.append(in.data() + i, take);
        i += take;
        remaining_ -= take;
        if (remaining_ == 0) state_ = DataCR;
        break;
      }
      case DataCR:
        if (c != '\r') return fail(400, "malformed chunk end");
        state_ = DataLF;
        ++i;
        break;
      case DataLF:
        if (c != '\n') return fail(400, "malformed chunk end");
        state_ = Size;
        ++i;
        break;
      case Trailer:
        // Trailer fields are read and dropped; an empty line ends the body.
        if (c == '\r') {
          state_ = TrailerLF;
        } else if (c == '\n') {
          return fail(400, "malformed trailer");
        } else if (++trailerLen_ > 8192) {
          return fail(431, "trailer too large");
        }
        ++i;
        break;
      case TrailerLF:
        if (c != '\n') return fail(400, "malformed trailer");
        ++i;
        // trailerLen_ counts the current line, so 0 here means the line was empty.
        if (trailerLen_ == 0) {
          state_ = Done;
          consumed = i;
          return Parse::Done;
        }
        trailerLen_ = 0;
        state_ = Trailer;
        break;
      // Feeding a finished decoder consumes nothing.
      case Done:
        consumed = i;
        return Parse::Done;
    }
  }
  consumed = i;
  return state_ == Done ? Parse::Done : Parse::Incomplete;
}

std::string_view reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    // Clients go by the number, so a code without a phrase here still gets a valid line.
    default: return "Status";
  }
}

// Content-Length and Connection are written here, so res.headers must not carry them as well.
// headOnly drops the body but keeps its length, as an answer to HEAD should.
std::string serialize(const Response& res, bool keepAlive, bool headOnly) {
  std::string out;
  out.reserve(160 + res.body.size());
  out += "HTTP/1.1 ";
  out += std::to_string(res.status);
  out += ' ';
  out += reason(res.status);
  out += "\r\n";
  for (const auto& h : res.headers) {
    out += h.name;
    out += ": ";
    out += h.value;
    out += "\r\n";
  }
  out += "Content-Length: ";
  out += std::to_string(res.body.size());
  out += "\r\n";
  if (!keepAlive) out += "Connection: close\r\n";
  out += "\r\n";
  if (!headOnly) out += res.body;
  return out;
}

}  // namespace http
