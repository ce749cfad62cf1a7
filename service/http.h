#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// HTTP/1.1 message parsing and writing, free of sockets so it can be tested
// byte by byte.
namespace http {

struct Header {
  std::string name;
  std::string value;
};

bool iequals(std::string_view a, std::string_view b);

struct Request {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // target up to '?'
  std::string query;   // after '?', without it
  // The authority of an absolute-form target ("http://host:port/path"),
  // which then counts instead of the Host header; empty otherwise.
  std::string authority;
  int minor = 1;       // HTTP/1.<minor>
  std::vector<Header> headers;
  std::string body;

  // First header of that name (case-insensitive), or null.
  const std::string* header(std::string_view name) const;
  std::string headerOr(std::string_view name, std::string_view fallback = {}) const;
  bool wantsKeepAlive() const;
};

struct Response {
  int status = 200;
  std::vector<Header> headers;
  std::string body;
  // Runs once the reply has been written to the peer (or failed to be).
  std::function<void()> afterSend;
  void set(std::string_view name, std::string_view value);
};

struct Limits {
  size_t maxHead = 16 * 1024;
  size_t maxBody = 32 * 1024 * 1024;
};

struct Error {
  int status = 400;
  std::string message;
};

enum class Parse { Incomplete, Done, Bad };

// Parses the request line and headers at the front of `buf`. On Done,
// `consumed` is the length of the head including its blank line.
Parse parseHead(std::string_view buf, const Limits& limits, Request& req, size_t& consumed, Error& err);

// How the body that follows a head is framed.
struct BodyFraming {
  enum Kind { None, Length, Chunked } kind = None;
  size_t length = 0;
  bool forceClose = false;  // ambiguous framing: answer, then close
};
bool bodyFraming(const Request& req, const Limits& limits, BodyFraming& out, Error& err);

// Incremental decoder for a chunked body; feed it the bytes after the head.
class ChunkDecoder {
 public:
  explicit ChunkDecoder(size_t maxBody) : max_(maxBody) {}
  // Consumes from `in` what it can; appends decoded bytes to `body`.
  Parse feed(std::string_view in, size_t& consumed, std::string& body, Error& err);

 private:
  enum State { Size, SizeExt, SizeLF, Data, DataCR, DataLF, Trailer, TrailerLF, Done } state_ = Size;
  size_t max_;
  size_t remaining_ = 0;
  size_t sizeDigits_ = 0;
  size_t trailerLen_ = 0;
};

std::string_view reason(int status);
// Status line, headers (with Content-Length and Connection) and, unless
// `headOnly`, the body.
std::string serialize(const Response& res, bool keepAlive, bool headOnly);

}  // namespace http
