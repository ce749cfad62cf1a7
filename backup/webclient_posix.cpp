/*
 * Sends one HTTP request through libcurl and fills a Hop with the status, the Location value and a
 * size-limited body. exchange() sets up the handle and blocks in curl_easy_perform, during which
 * onHeader and onBody write into the caller's Hop. Redirects are not followed here, only reported.
 * An empty return string means success; other text is the error.
 */
#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "backup/webclient.h"

namespace webclient {

namespace {

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
  Hop* hop;
  size_t max;
};

// The body never grows past max, so the subtraction for room cannot wrap. With max 10 and 8 bytes
// stored, a chunk of 5 adds 2, sets cut and returns 0; a body of exactly 10 is not cut.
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

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  std::string_view line(data, size * n);
  // One transfer can deliver several responses, such as an interim 1xx before the final one. Each
  // status line drops the Location of the response before it.
  if (line.substr(0, 5) == "HTTP/") hop->location.clear();
  // The buffer has no terminating NUL, so the length is checked before nine characters are
  // compared.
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
    volatile char* p = l->data;
    for (size_t i = 0, n = std::strlen(l->data); i < n; ++i) p[i] = 0;
  }
}

}  // namespace

std::string exchange(const std::string& method, const Url&, const std::string& urlText,
                     const std::vector<Header>& headers, bool hasBody, std::string_view body,
                     std::chrono::steady_clock::time_point deadline, size_t maxBody, Hop& out) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  out = Hop{};
  // Truncated to whole milliseconds. A timeout of 0 would mean no limit to libcurl, so a remainder
  // under 1 ms already counts as timed out.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);

  std::unique_ptr<CURL, EasyFree> c(curl_easy_init());
  if (!c) return "cannot start an HTTP request";
  CURL* h = c.get();
  char errbuf[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListFree> list;
  auto addHeader = [&](const std::string& line) {
    // The append returns the list's head, which after the first header is the one already owned.
    // Resetting without release() would free the list just extended.
    curl_slist* l = curl_slist_append(list.get(), line.c_str());
    if (l) {
      list.release();
      list.reset(l);
    }
  };
  for (const Header& hd : headers) addHeader(hd.name + ": " + hd.value);
  addHeader("Expect:");  // no 100-continue round trip before a body

  Sink sink{&out, maxBody};
  curl_easy_setopt(h, CURLOPT_URL, urlText.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &out);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  if (method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (hasBody) {
    // libcurl keeps only the pointer to the body, so the bytes must stay valid through the
    // transfer; the explicit size lets them include NULs.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  }

  CURLcode rc = curl_easy_perform(h);
  wipeList(list.get());
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  out.status = static_cast<int>(status);
  // The deliberate stop in onBody surfaces as a write error; with cut set it is a success with a
  // shortened body.
  if (rc == CURLE_WRITE_ERROR && out.cut) return {};
  if (rc != CURLE_OK) return errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  return {};
}

}  // namespace webclient
