/*
 * These tests fix how addresses are split, resolved, escaped and decoded, and how the web client
 * reacts to redirects and login challenges. They pass in strings and parsed Url values, so no
 * server is needed. Most are tables run by a loop that prints the failing input. Redirect handling
 * builds on the rest: a Location is resolved against the parsed address it came from, dot segments
 * are removed, and the result is then accepted or refused.
 */
#include <gtest/gtest.h>

#include "net/url.h"
#include "net/webclient.h"

namespace {

// The fragment is dropped, a missing port becomes 80 or 443 by scheme, and a target that starts
// with a query gets a leading "/". Spaces and line breaks are refused because the target goes into
// the request line, where a CR LF could start a header of its own.
TEST(Url, Parse) {
  struct Case {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
    const char* target;
  } cases[] = {
      {"http://h/a/latest.json", true, "http", "h", 80, "/a/latest.json"},
      {"https://h:8443/a?x=1#frag", true, "https", "h", 8443, "/a?x=1"},
      {"https://h", true, "https", "h", 443, "/"},
      {"HTTP://h/x", true, "http", "h", 80, "/x"},
      {"http://[::1]:9/x", true, "http", "::1", 9, "/x"},
      {"http://h?q", true, "http", "h", 80, "/?q"},
      {"ftp://h/x", false, "", "", 0, ""},
      {"h/x", false, "", "", 0, ""},
      {"http:///x", false, "", "", 0, ""},
      {"http://h:0/x", false, "", "", 0, ""},
      {"http://h:65536/x", false, "", "", 0, ""},
      {"http://h:8o/x", false, "", "", 0, ""},
      {"http://h/with space", false, "", "", 0, ""},
      {"http://h/x\r\nX-Evil: 1", false, "", "", 0, ""},
      {"http://u:p@h/x", false, "", "", 0, ""},
      {"http://[::1/x", false, "", "", 0, ""},
  };
  for (const auto& c : cases) {
    url::Url u;
    std::string err = url::parse(c.url, u);
    EXPECT_EQ(err.empty(), c.ok) << c.url << ": " << err;
    // For a refused address only the error is checked; the fields of u are left unspecified.
    if (!c.ok || !err.empty()) continue;
    EXPECT_EQ(u.scheme, c.scheme) << c.url;
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_EQ(u.target, c.target) << c.url;
  }
}

// Each byte of a UTF-8 character becomes its own escape, so one character of three bytes gives
// three. Escapes already present stay as they are: a second pass over "%E4" would make it "%25E4".
TEST(Url, AsciiTargetEscapesUtf8Only) {
  EXPECT_EQ(url::asciiTarget("/dav/\xe6\x88\x91\xe7\x9a\x84/latest.json?q=%E4%B8%AD&a=1"),
            "/dav/%E6%88%91%E7%9A%84/latest.json?q=%E4%B8%AD&a=1");
  EXPECT_EQ(url::asciiTarget("/plain/x.json"), "/plain/x.json");
}

TEST(WebClient, Redirects) {
  url::Url base;
  ASSERT_EQ(url::parse("https://h:8443/dav/f/latest.json?x=1", base), "");
  struct Case {
    const char* location;
    const char* want;
  } cases[] = {
      {"http://other/x", "http://other/x"},
      {"//other/x", "https://other/x"},
      {"/root", "https://h:8443/root"},
      {"sibling.json", "https://h:8443/dav/f/sibling.json"},
      {"?y=2", "https://h:8443/dav/f/latest.json?y=2"},
      // Dot segments are resolved, never sent: a server must not see "..".
      {"../up.json", "https://h:8443/dav/up.json"},
      {"./same.json?a=../b", "https://h:8443/dav/f/same.json?a=../b"},
      {"../../../../etc/x", "https://h:8443/etc/x"},
      {"/a/./b/../c", "https://h:8443/a/c"},
      {"//other/a/../b", "https://other/b"},
      {"https://other/a/b/..", "https://other/a/"},
      {"..", "https://h:8443/dav/"},
  };
  // The base folder is /dav/f/. A bare name replaces latest.json and its query, while "?y=2" keeps
  // the file and replaces just the query. Four ".." from two levels deep stop at the root, and a
  // ".." inside a query is plain data.
  for (const auto& c : cases) EXPECT_EQ(url::resolve(base, c.location), c.want) << c.location;

  url::Url a, b;
  url::parse("http://Host.example/x", a);
  // Origins match on scheme, host and port: host case is ignored and a missing port equals the
  // scheme's default, so Host.example and host.example:80 are the same over http.
  for (auto [url, same] : {std::pair{"http://host.example:80/y", true}, std::pair{"https://host.example/x", false},
                           std::pair{"http://host.example:81/x", false}, std::pair{"http://other/x", false}}) {
    url::parse(url, b);
    EXPECT_EQ(url::sameOrigin(a, b), same) << url;
  }
  EXPECT_EQ(webclient::redirectMethod(307, "PUT"), "PUT");
  EXPECT_EQ(webclient::redirectMethod(308, "PUT"), "PUT");
  // An upload keeps itself and its body through a 301 or 302; only a POST turns into a GET.
  EXPECT_EQ(webclient::redirectMethod(302, "PUT"), "PUT");
  EXPECT_EQ(webclient::redirectMethod(301, "PUT"), "PUT");
  EXPECT_EQ(webclient::redirectMethod(301, "POST"), "GET");
  EXPECT_EQ(webclient::redirectMethod(301, "GET"), "GET");
  // Unlike 301 and 302, a 303 turns an upload into a GET too.
  EXPECT_EQ(webclient::redirectMethod(303, "PUT"), "GET");
}

// Only whole "." and ".." segments count, so "..a" and ".b" stay. In "/a//../b" the ".." removes
// the empty segment between the slashes, which leaves "/a/b". Paths without a leading slash are
// handled as well.
TEST(Url, RemoveDotSegments) {
  // The examples of RFC 3986 5.2.4 and the edges around the root.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"/a/b/c/./../../g", "/a/g"}, {"mid/content=5/../6", "mid/6"}, {"/..", "/"},       {"/../a", "/a"},
      {"/a/..", "/"},               {"/a/.", "/a/"},                 {"/a/b/", "/a/b/"}, {"", ""},
      {"/a//../b", "/a/b"},         {"/..a/b", "/..a/b"},            {"/a/.b", "/a/.b"},
  };
  for (const auto& c : cases) EXPECT_EQ(url::removeDotSegments(c.in), c.want) << c.in;
}

// A redirect may go from http to https or to another host, but not from https down to http, in
// whatever case the scheme is written. "//h/dav/../y" takes over https and is normalized before it
// is returned.
TEST(WebClient, RedirectTargets) {
  struct Case {
    const char* from;
    const char* location;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"https://h/dav/x", "https://h/dav/y", "https://h/dav/y"},
      {"https://h/dav/x", "http://h/dav/y", nullptr},
      {"https://h/dav/x", "HTTP://h/dav/y", nullptr},
      {"https://h/dav/x", "//h/dav/../y", "https://h/y"},
      {"http://h/dav/x", "https://h/dav/y", "https://h/dav/y"},
      {"http://h/dav/x", "http://other/y", "http://other/y"},
      {"https://h/dav/x", "ftp://h/y", nullptr},
  };
  for (const auto& c : cases) {
    url::Url from, to;
    ASSERT_EQ(url::parse(c.from, from), "");
    std::string text;
    std::string err = webclient::redirectTarget(from, c.location, text, to);
    if (!c.want) {
      EXPECT_NE(err, "") << c.location;
      continue;
    }
    EXPECT_EQ(err, "") << c.location;
    EXPECT_EQ(text, c.want) << c.location;
  }
}

// Keys are decoded before they are compared, so "n%61me" matches "name". The first of several
// equal keys wins, "+" means a space, and a key without "=" gives an empty value.
TEST(Url, QueryValue) {
  struct Case {
    const char* query;
    const char* key;
    const char* want;
  } cases[] = {
      {"src=cloud", "src", "cloud"},
      {"name=backup-1.json&src=local", "name", "backup-1.json"},
      {"name=..%2Fx", "name", "../x"},
      {"name=a+b", "name", "a b"},
      {"name=1&name=2", "name", "1"},
      {"src", "src", ""},
      {"", "src", ""},
      {"n%61me=x", "name", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(url::queryValue(c.query, c.key), std::string(c.want)) << c.query;
  // The length 3 is needed: built from the literal alone, the expected string would end at the
  // zero byte.
  EXPECT_EQ(url::queryValue("name=a%00b", "name"), std::string("a\0b", 3));
}

}  // namespace

// Here "?" and "#" belong to folder names and are escaped, not read as the start of a query or
// fragment. A "%" followed by two hex digits is kept, so an escaped address passes unchanged; any
// other "%" becomes "%25", as in "x%4" to "x%254".
TEST(Url, EscapePathKeepsTheFolderWhole) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"http://h/dav/C#\xe7\xac\x94", "http://h/dav/C%23%E7%AC%94"},
      {"http://h:81/a?b/c d", "http://h:81/a%3Fb/c%20d"},
      {"http://h/100%/x%4", "http://h/100%25/x%254"},
      {"http://h/done%20already%2f", "http://h/done%20already%2f"},
      {"https://h/a\"<>\\^`{|}", "https://h/a%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"http://h", "http://h"},
  };
  for (const auto& c : cases) EXPECT_EQ(url::escapePath(c.in), c.want) << c.in;
}

// A reply without any challenge counts as offering Basic. Otherwise the scheme name is matched in
// any case, also as the second challenge within one header, but the word inside a quoted realm
// does not count.
TEST(Url, BasicOffered) {
  using V = std::vector<std::string>;
  EXPECT_TRUE(webclient::basicOffered(V{}));
  EXPECT_TRUE(webclient::basicOffered(V{"Basic realm=\"dav\""}));
  EXPECT_TRUE(webclient::basicOffered(V{"Digest realm=\"a\", nonce=\"n\"", "basic realm=\"a\""}));
  EXPECT_TRUE(webclient::basicOffered(V{"Digest realm=\"a\", Basic realm=\"a\""}));
  EXPECT_FALSE(webclient::basicOffered(V{"Digest realm=\"basic\", nonce=\"x\", qop=\"auth\""}));
  EXPECT_FALSE(webclient::basicOffered(V{"Bearer", "Digest realm=\"a\""}));
}
