/*
 * Feeds raw bytes and header lists to the HTTP layer in memory and checks each stage: reading the
 * request head, deciding how the body is framed, decoding chunks and writing the reply. The
 * reading stages report a result plus an error status through out parameters, and the byte counts
 * they return tell the caller where the next part begins. Much of it is tables of refused input,
 * since a lenient reading could put the end of a request in the wrong place.
 */
#include <gtest/gtest.h>

#include "service/http.h"

using http::Parse;

namespace {
// Gathers parseHead's out parameters so a test can look at them from one value. The error matters
// when the state is Bad.
struct Parsed {
  Parse state;
  http::Request req;
  size_t consumed = 0;
  http::Error err;
};
Parsed parse(std::string_view in, http::Limits limits = {}) {
  Parsed p;
  p.state = http::parseHead(in, limits, p.req, p.consumed, p.err);
  return p;
}
}  // namespace

// Header names are looked up without regard to case and values lose the white space around them.
TEST(ParseHead, GoodRequests) {
  auto p = parse("GET /api/ping?x=1&y HTTP/1.1\r\nHost: 127.0.0.1:27140\r\nX-A:  v  \r\n\r\nBODY");
  ASSERT_EQ(p.state, Parse::Done);
  EXPECT_EQ(p.req.method, "GET");
  EXPECT_EQ(p.req.path, "/api/ping");
  EXPECT_EQ(p.req.query, "x=1&y");
  // The count ends right after the blank line, so "BODY" is left for whoever reads the body.
  EXPECT_EQ(p.consumed, std::string_view("GET /api/ping?x=1&y HTTP/1.1\r\nHost: 127.0.0.1:27140\r\nX-A:  v  \r\n\r\n").size());
  EXPECT_EQ(p.req.headerOr("host"), "127.0.0.1:27140");
  EXPECT_EQ(p.req.headerOr("x-a"), "v");
  EXPECT_TRUE(p.req.wantsKeepAlive());

  // A full URL as target is split into authority, path and query. HTTP/1.0 without a Connection
  // header means the connection closes, the opposite of 1.1 above.
  auto abs = parse("POST http://127.0.0.1:27140/api/quit?sys=1 HTTP/1.0\r\n\r\n");
  ASSERT_EQ(abs.state, Parse::Done);
  EXPECT_EQ(abs.req.path, "/api/quit");
  EXPECT_EQ(abs.req.query, "sys=1");
  EXPECT_FALSE(abs.req.wantsKeepAlive());
  EXPECT_EQ(abs.req.authority, "127.0.0.1:27140");
  // The authority ends at "?" as well as at "/", and a missing path becomes "/".
  EXPECT_EQ(parse("GET http://evil.example?x HTTP/1.1\r\n\r\n").req.authority, "evil.example");
  EXPECT_EQ(parse("GET http://evil.example?x HTTP/1.1\r\n\r\n").req.path, "/");
  // An ordinary target leaves the authority empty, which is how a later check can tell the two
  // forms apart.
  EXPECT_EQ(parse("GET /api/ping HTTP/1.1\r\n\r\n").req.authority, "");
  EXPECT_EQ(parse("GET http:///api/ping HTTP/1.1\r\n\r\n").state, Parse::Bad);

  // Blank lines before the request line are skipped. Connection is read as a list without regard
  // to case, and close wins over keep-alive.
  auto leading = parse("\r\n\r\nGET / HTTP/1.1\r\nConnection: keep-alive, Close\r\n\r\n");
  ASSERT_EQ(leading.state, Parse::Done);
  EXPECT_FALSE(leading.req.wantsKeepAlive());
}

// A head without its blank line is incomplete until it outgrows the limit. The first oversized one
// is 16 + 3 + 100 = 119 bytes against 64 and is refused with no end in sight, so the buffer cannot
// grow forever; a complete head over the limit gets the same 431.
TEST(ParseHead, IncompleteThenTooLarge) {
  EXPECT_EQ(parse("GET / HTTP/1.1\r\nHost: x").state, Parse::Incomplete);
  http::Limits small;
  small.maxHead = 64;
  auto p = parse("GET / HTTP/1.1\r\nX: " + std::string(100, 'a'), small);
  EXPECT_EQ(p.state, Parse::Bad);
  EXPECT_EQ(p.err.status, 431);
  auto q = parse("GET / HTTP/1.1\r\nX: " + std::string(100, 'a') + "\r\n\r\n", small);
  EXPECT_EQ(q.err.status, 431);
}

// 400 is for heads that are malformed, 505 for a well-formed version that is not supported.
// HTTP/9.9 therefore gets 505, but HTTP/1.10 gets 400 because its minor version has two digits.
TEST(ParseHead, Refusals) {
  struct Case {
    std::string in;
    int status;
  } cases[] = {
      {"GET / HTTP/1.1\n\n", 400},                       // bare LF
      {"GET /\r\n\r\n", 400},                            // no version
      {"GET  / HTTP/1.1\r\n\r\n", 400},                  // empty target
      {"G(T / HTTP/1.1\r\n\r\n", 400},                   // not a token
      {"GET / HTTP/2.0\r\n\r\n", 505},
      {"GET / FTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.10\r\n\r\n", 400},
      {"GET / HTTP/9.9\r\n\r\n", 505},
      {"GET / HTTP/1.1\r\nHost: x\n\r\n", 400},      // one bare LF among CRLFs
      {"GET / HTTP/1.1\r\nHost: x\n", 400},            // refused before the head ends
      {"GET /a\x01 HTTP/1.1\r\n\r\n", 400},             // control byte in target
      {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n: v\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nBad Name: v\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX: a\r\n folded\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX: a\x7f\r\n\r\n", 400},
      {"GET x HTTP/1.1\r\n\r\n", 400},
      {std::string("\xff\xfe\xfd / HTTP/1.1\r\n\r\n"), 400},
      // Two Host headers: which one a check reads must not be a guess.
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\nhost: evil\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    auto p = parse(c.in);
    EXPECT_EQ(p.state, Parse::Bad) << c.in;
    EXPECT_EQ(p.err.status, c.status) << c.in;
  }
  // Invalid UTF-8 in the path is only bytes: it parses and will simply not match a route.
  EXPECT_EQ(parse("GET /\xc3\x28 HTTP/1.1\r\n\r\n").state, Parse::Done);
}

// Equal repeated lengths are accepted, differing ones are not. A number too big for 64 bits is
// malformed (400), while 33554433, one byte over 32 MiB, is valid but too large (413). A length of
// 0 counts as no body.
TEST(BodyFraming, Table) {
  using K = http::BodyFraming::Kind;
  struct Case {
    std::vector<http::Header> headers;
    bool ok;
    K kind;
    size_t length;
    int status;
    // Set when chunked and Content-Length come together: chunked decides the framing, but the
    // connection must not be reused afterwards.
    bool forceClose;
  } cases[] = {
      {{}, true, K::None, 0, 0, false},
      {{{"Content-Length", "12"}}, true, K::Length, 12, 0, false},
      {{{"Content-Length", "0"}}, true, K::None, 0, 0, false},
      {{{"content-length", "5"}, {"Content-Length", "5"}}, true, K::Length, 5, 0, false},
      {{{"Content-Length", "5"}, {"Content-Length", "6"}}, false, K::None, 0, 400, false},
      {{{"Content-Length", "-1"}}, false, K::None, 0, 400, false},
      {{{"Content-Length", "1e3"}}, false, K::None, 0, 400, false},
      {{{"Content-Length", "99999999999999999999"}}, false, K::None, 0, 400, false},
      {{{"Content-Length", "33554433"}}, false, K::None, 0, 413, false},
      {{{"Transfer-Encoding", "chunked"}}, true, K::Chunked, 0, 0, false},
      {{{"Transfer-Encoding", "chunked"}, {"Content-Length", "3"}}, true, K::Chunked, 0, 0, true},
      {{{"Transfer-Encoding", "gzip, chunked"}}, false, K::None, 0, 501, false},
      {{{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}}, false, K::None, 0, 400, false},
  };
  for (const auto& c : cases) {
    http::Request r;
    r.headers = c.headers;
    http::BodyFraming f;
    http::Error e;
    bool ok = http::bodyFraming(r, {}, f, e);
    EXPECT_EQ(ok, c.ok) << ::testing::PrintToString(c.headers.size());
    // The framing is compared on success and the error on refusal; the row's other columns are
    // fillers.
    if (ok) {
      EXPECT_EQ(f.kind, c.kind);
      EXPECT_EQ(f.length, c.length);
      EXPECT_EQ(f.forceClose, c.forceClose);
    } else {
      EXPECT_EQ(e.status, c.status);
    }
  }
}

// The extension and the trailer are dropped. The chunk of size E is 14 bytes, including two CRLFs
// that are data and must not be taken for line ends.
TEST(ChunkDecoder, ByteAtATimeAndWhole) {
  const std::string wire = "4;ext=1\r\nWiki\r\n5\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nTrailer: x\r\n\r\nNEXT";
  // The same result is required whether the bytes come at once, singly or in threes, so the
  // decoder has to keep its place inside a size line, a CRLF or the data between calls.
  for (size_t step : {wire.size(), size_t(1), size_t(3)}) {
    http::ChunkDecoder d(1 << 20);
    std::string body;
    http::Error err;
    size_t pos = 0;
    Parse st = Parse::Incomplete;
    while (st == Parse::Incomplete && pos < wire.size()) {
      size_t used = 0;
      st = d.feed(std::string_view(wire).substr(pos, step), used, body, err);
      // Moves by what was used, not by what was offered. When the whole wire is offered, this is
      // what leaves "NEXT" for the following request.
      pos += used;
    }
    ASSERT_EQ(st, Parse::Done) << step;
    EXPECT_EQ(body, "Wikipedia in\r\n\r\nchunks.");
    EXPECT_EQ(wire.substr(pos), "NEXT");
  }
}

// Sizes are hexadecimal and checked against the total before the data arrives: 65 is 101, one over
// the limit, and 3 followed by 62 is 3 + 98 = 101 as well.
TEST(ChunkDecoder, Refusals) {
  struct Case {
    std::string wire;
    size_t max;
    int status;
  } cases[] = {
      {"x\r\n", 100, 400},
      {"4\r\nabcdX\r\n", 100, 400},
      {"4\nabcd\r\n", 100, 400},
      {"65\r\n", 100, 413},
      {"3\r\nabc\r\n62\r\n", 100, 413},  // the sum counts
      {"ffffffffffffffff\r\n", 100, 413},
      // 17 digits whose value wraps to 3 without the digit limit.
      {"10000000000000003\r\nabc\r\n0\r\n\r\n", 100, 413},
      {"0\r\n\n", 100, 400},                         // bare LF ends the trailer
      {"0\r\nX: a\n\r\n", 100, 400},
      {"3;a\x01b\r\nabc\r\n0\r\n\r\n", 100, 400},  // control byte in an extension
      {"3;a\x7f\r\nabc\r\n0\r\n\r\n", 100, 400},
      {"3 \r\nabc\r\n0\r\n\r\n", 100, 400},          // white space after the size
      {"3\t;x\r\nabc\r\n0\r\n\r\n", 100, 400},
      {" 3\r\nabc\r\n0\r\n\r\n", 100, 400},
  };
  for (const auto& c : cases) {
    http::ChunkDecoder d(c.max);
    std::string body;
    http::Error err;
    size_t used = 0;
    EXPECT_EQ(d.feed(c.wire, used, body, err), Parse::Bad) << c.wire;
    EXPECT_EQ(err.status, c.status) << c.wire;
  }
}

// The limit is on digits, leading zeros included, so 3 written with 16 digits is refused as too
// large. Fifteen hex digits are 60 bits and fit a 64-bit size. A tab is allowed in an extension,
// unlike other control bytes.
TEST(ChunkDecoder, FifteenDigitsAreTheMost) {
  http::ChunkDecoder d(100);
  std::string body;
  http::Error err;
  size_t used = 0;
  std::string wire = "000000000000003;name=\"a\tb\"\r\nabc\r\n0\r\n\r\n";
  EXPECT_EQ(d.feed(wire, used, body, err), Parse::Done) << err.message;
  EXPECT_EQ(body, "abc");
  http::ChunkDecoder d16(100);
  // The decoder appends to the body it is given, so the text of the first run has to go.
  body.clear();
  EXPECT_EQ(d16.feed("0000000000000003\r\nabc\r\n0\r\n\r\n", used, body, err), Parse::Bad);
  EXPECT_EQ(err.status, 413);
}

// The second argument says whether the body is written, the third whether the connection closes.
// Without the body, Content-Length still says 5, as a reply to HEAD needs. Replacing a header
// keeps the spelling of the name set first.
TEST(Serialize, HeadersLengthAndClose) {
  http::Response r;
  r.status = 404;
  r.set("Content-Type", "text/plain");
  r.set("content-type", "text/html");  // replaces, keeps one
  r.body = "nope\n";
  EXPECT_EQ(http::serialize(r, true, false), "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nnope\n");
  EXPECT_EQ(http::serialize(r, false, true),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 5\r\nConnection: close\r\n\r\n");
}
