#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "net/webclient.h"
#include "host/dynlib_posix.h"

namespace webclient {

namespace {

// libcurl and the TLS and Kerberos libraries behind it are mapped only once a
// cloud copy is first made: most runs never make one, and linking them costs
// the idle host several megabytes.
struct Curl {
  bool ok = false;
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) init = nullptr;
  decltype(&curl_easy_cleanup) cleanup = nullptr;
  decltype(&curl_easy_perform) perform = nullptr;
  decltype(&curl_easy_strerror) strerror = nullptr;
  CURLcode (*setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*getinfo)(CURL*, CURLINFO, ...) = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFree = nullptr;
};

// Filled on the first call, which C++ lets one thread do while others wait, and kept from then on.
// A failed load is kept too: ok stays false and later exchanges fail at once. The DynLib is static
// because the pointers taken from it are used long after the lambda returns.
const Curl& curl() {
  static Curl c = [] {
    static DynLib lib{"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"};
    Curl k;
    k.globalInit = lib.sym<decltype(k.globalInit)>("curl_global_init");
    k.init = lib.sym<decltype(k.init)>("curl_easy_init");
    k.cleanup = lib.sym<decltype(k.cleanup)>("curl_easy_cleanup");
    k.perform = lib.sym<decltype(k.perform)>("curl_easy_perform");
    k.strerror = lib.sym<decltype(k.strerror)>("curl_easy_strerror");
    k.setopt = lib.sym<decltype(k.setopt)>("curl_easy_setopt");
    k.getinfo = lib.sym<decltype(k.getinfo)>("curl_easy_getinfo");
    k.slistAppend = lib.sym<decltype(k.slistAppend)>("curl_slist_append");
    k.slistFree = lib.sym<decltype(k.slistFree)>("curl_slist_free_all");
    k.ok = k.globalInit && k.init && k.cleanup && k.perform && k.strerror && k.setopt && k.getinfo && k.slistAppend &&
           k.slistFree;
    // Once, before any transfer and before a second thread can race it.
    if (k.ok) k.ok = k.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return k;
  }();
  return c;
}

// The option setter is variadic: each kind of value goes through its own
// function so a wrong argument type cannot reach it.
void setLong(CURL* h, CURLoption o, long v) { curl().setopt(h, o, v); }
void setText(CURL* h, CURLoption o, const char* v) { curl().setopt(h, o, v); }
void setPtr(CURL* h, CURLoption o, void* v) { curl().setopt(h, o, v); }
void setOff(CURL* h, CURLoption o, curl_off_t v) { curl().setopt(h, o, v); }
using BodyFn = size_t (*)(char*, size_t, size_t, void*);
void setFn(CURL* h, CURLoption o, BodyFn v) { curl().setopt(h, o, v); }

struct EasyFree {
  void operator()(CURL* c) const { curl().cleanup(c); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl().slistFree(l); }
};

struct Sink {
  Hop* hop;
  size_t max;
};

// libcurl takes any return other than the byte count it passed as a failure and stops the
// transfer. With max 100 and 90 bytes held, a block of 30 adds 10 and sets cut; a block of exactly
// 10 fits and leaves cut false.
size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  size_t len = size * n;
  size_t room = s->max - s->hop->body.size();
  if (len > room) {
    s->hop->body.append(data, room);
    s->hop->cut = true;
    return 0;  // ends the transfer: the rest is not wanted
  }
  s->hop->body.append(data, len);
  return len;
}

// What the header callback learns; `done` is set once a whole header block
// has arrived, so a failure after it is a failure of the body.
struct Heads {
  Hop* hop;
  bool done = false;
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* heads = static_cast<Heads*>(user);
  Hop* hop = heads->hop;
  std::string_view line(data, size * n);
  if (line.substr(0, 5) == "HTTP/") {
    hop->location.clear();
    hop->challenges.clear();
    hop->etag.clear();
    hop->lastModified.clear();
    heads->done = false;
  }
  auto value = [&](size_t nameLen) {
    std::string_view v = line.substr(nameLen);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
    return std::string(v);
  };
  if (line.size() > 5 && strncasecmp(line.data(), "etag:", 5) == 0) hop->etag = value(5);
  if (line.size() > 14 && strncasecmp(line.data(), "last-modified:", 14) == 0) hop->lastModified = value(14);
  if (line == "\r\n" || line == "\n") heads->done = true;
  if (line.size() > 17 && strncasecmp(line.data(), "www-authenticate:", 17) == 0) {
    std::string_view v = line.substr(17);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
    hop->challenges.emplace_back(v);
  }
  if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
    line.remove_prefix(9);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    hop->location = std::string(line);
  }
  return size * n;
}

// Overwritten before release: the header lists carry credentials.
void wipeList(curl_slist* l) {
  for (; l; l = l->next) {
    // The length is taken once up front, since the text ends at its first zero as soon as p[0] is
    // written. The nodes stay linked for slistFree().
    volatile char* p = l->data;
    for (size_t i = 0, n = std::strlen(l->data); i < n; ++i) p[i] = 0;
  }
}

Fault faultOf(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return Fault::timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return Fault::tls;
    default: return Fault::network;
  }
}

}  // namespace

std::string exchange(const std::string& method, const Url&, const std::string& urlText,
                     const std::vector<Header>& headers, bool hasBody, std::string_view body,
                     std::chrono::steady_clock::time_point deadline, size_t maxBody, Hop& out) {
  // The fresh Hop already says network, so an early return sets fault only for a timeout.
  out = Hop{};
  const Curl& api = curl();
  if (!api.ok) return "cannot load libcurl for HTTP requests";
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  // libcurl reads a timeout of 0 as no limit, so a spent deadline must stop here.
  if (left <= 0) {
    out.fault = Fault::timeout;
    return api.strerror(CURLE_OPERATION_TIMEDOUT);
  }

  std::unique_ptr<CURL, EasyFree> c(api.init());
  if (!c) return "cannot start an HTTP request";
  CURL* h = c.get();
  char errbuf[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListFree> list;
  auto addHeader = [&](const std::string& line) {
    curl_slist* l = api.slistAppend(list.get(), line.c_str());
    if (l) {
      // The append returns the head of the same list, so the old pointer is let go first; reset()
      // alone would free the list it is about to hold. After a null the old list is still owned.
      list.release();
      list.reset(l);
    }
  };
  for (const Header& hd : headers) addHeader(hd.name + ": " + hd.value);
  addHeader("Expect:");  // no 100-continue round trip before a body

  Sink sink{&out, maxBody};
  setText(h, CURLOPT_URL, urlText.c_str());
  setText(h, CURLOPT_PROTOCOLS_STR, "http,https");
  setLong(h, CURLOPT_NOSIGNAL, 1L);
  setLong(h, CURLOPT_FOLLOWLOCATION, 0L);
  setLong(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  setPtr(h, CURLOPT_ERRORBUFFER, errbuf);
  setFn(h, CURLOPT_WRITEFUNCTION, onBody);
  setPtr(h, CURLOPT_WRITEDATA, &sink);
  setFn(h, CURLOPT_HEADERFUNCTION, onHeader);
  Heads heads{&out};
  setPtr(h, CURLOPT_HEADERDATA, &heads);
  setPtr(h, CURLOPT_HTTPHEADER, list.get());
  if (method == "GET") {
    setLong(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    // CURLOPT_CUSTOMREQUEST would change only the verb and leave libcurl waiting for a body that a
    // HEAD answer never has.
    setLong(h, CURLOPT_NOBODY, 1L);
  } else {
    setText(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (hasBody) {
    // The size is given because body may hold zero bytes and has no terminator. libcurl does not
    // copy the bytes, so they must stay in place until perform() returns.
    setOff(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    setText(h, CURLOPT_POSTFIELDS, body.data());
  }

  CURLcode rc = api.perform(h);
  // Not before perform() returns, because libcurl reads the header list in place.
  wipeList(list.get());
  long status = 0;
  api.getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  out.status = static_cast<int>(status);
  // The write error is our own doing when onBody() stopped at the limit.
  if (rc == CURLE_WRITE_ERROR && out.cut) return {};
  if (rc == CURLE_OK) return {};
  std::string err = errbuf[0] ? std::string(errbuf) : std::string(api.strerror(rc));
  out.fault = faultOf(rc);
  // A status line and headers arrived, then the body failed.
  if (out.status > 0 && heads.done) {
    out.bodyError = err;
    return {};
  }
  return err;
}

}  // namespace webclient
