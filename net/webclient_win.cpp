#include <windows.h>
#include <winhttp.h>

#include <algorithm>

#include "net/webclient.h"
#include "host/win/scoped.h"
#include "host/win/wstr.h"

namespace webclient {

namespace {

void closeInternet(HINTERNET h) { WinHttpCloseHandle(h); }
using Internet = win::Owned<HINTERNET, closeInternet, nullptr>;

// WinHTTP's own codes (12xxx) have their texts in winhttp.dll.
std::string httpError(DWORD code) {
  if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST) return win::errorText(code);
  if (std::string text = win::messageText(code, GetModuleHandleW(L"winhttp.dll")); !text.empty()) return text;
  // Wine's winhttp.dll carries no message table; these are Windows' own texts.
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "The server name or address could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "The connection with the server was terminated abnormally";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "The server returned an invalid or unrecognized response";
    case ERROR_WINHTTP_SECURE_FAILURE: return "A security error occurred";
    case ERROR_WINHTTP_INVALID_URL: return "The URL is invalid";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "The operation was canceled";
    // ERROR_WINHTTP_SECURE_CHANNEL_ERROR has no case above, so without a message table it reads
    // WinHTTP error 12157.
    default: return "WinHTTP error " + std::to_string(code);
  }
}

bool tlsError(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return true;
    default: return false;
  }
}

// The text of a failed step, and what kind of failure it was.
std::string failed(DWORD code, Hop& out) {
  out.fault = code == ERROR_WINHTTP_TIMEOUT ? Fault::timeout : tlsError(code) ? Fault::tls : Fault::network;
  return httpError(code);
}

// A deadline 5 ms past gives -5, clamped to 0, which limit() takes as time up; the upper bound
// keeps the value within an int.
int msLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 0x7fffffff));
}

// Every blocking step waits at most for what is left of the whole exchange.
bool limit(HINTERNET h, std::chrono::steady_clock::time_point deadline) {
  int left = msLeft(deadline);
  // WinHTTP reads a timeout of 0 as unlimited, so a spent deadline must not reach the call below.
  if (left <= 0) return false;
  // In order: name lookup, connect, send, receive. Each gets the whole remainder: of 20000 ms, a
  // send that took 3000 leaves 17000 for the wait after it.
  WinHttpSetTimeouts(h, left, left, left, left);
  // The wait for the answer's head has a limit of its own (90 s unless set).
  DWORD ms = static_cast<DWORD>(left);
  WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &ms, sizeof ms);
  return true;
}

std::string envProxy(const std::string& scheme) {
  static const wchar_t* const kHttps[] = {L"HTTPS_PROXY", L"https_proxy"};
  static const wchar_t* const kHttp[] = {L"HTTP_PROXY", L"http_proxy"};
  for (const wchar_t* name : scheme == "https" ? kHttps : kHttp) {
    wchar_t buf[2048];
    // The call returns the length when the value fits and the size needed when it does not, so a
    // value too long for buf counts as unset, like an empty one.
    DWORD n = GetEnvironmentVariableW(name, buf, 2048);
    if (n > 0 && n < 2048) return win::utf8(std::wstring_view(buf, n));
  }
  return {};
}

// Built-in entries keep loopback and undotted names off the proxy; NO_PROXY adds to them, its
// commas turned into the semicolons WinHTTP separates by. NO_PROXY=one,two makes the list end in
// ;one;two.
std::wstring bypassList() {
  std::wstring list = L"<local>;localhost;127.*;[::1]";
  for (const wchar_t* name : {L"NO_PROXY", L"no_proxy"}) {
    wchar_t buf[4096];
    DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    if (n == 0 || n >= 4096) continue;
    std::wstring v(buf, n);
    std::replace(v.begin(), v.end(), L',', L';');
    list += L";" + v;
    break;
  }
  return list;
}

// The proxy from the environment when one is named there, else the system's.
HINTERNET openSession(const std::string& scheme) {
  const wchar_t* agent = L"Corvalin";
  std::string proxy = envProxy(scheme);
  if (!proxy.empty()) {
    // WinHTTP wants host:port, not a URL.
    if (size_t p = proxy.find("://"); p != std::string::npos) proxy.erase(0, p + 3);
    while (!proxy.empty() && proxy.back() == '/') proxy.pop_back();
    std::wstring bypass = bypassList();
    return WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, win::wide(proxy).c_str(), bypass.c_str(), 0);
  }
  // Automatic proxy detection needs Windows 8.1 or later; where it is refused the older default
  // setting is used.
  if (HINTERNET h = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0))
    return h;
  return WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
}

void wipe(std::wstring& s) {
  // volatile keeps the compiler from dropping writes to a string that is not read again.
  volatile wchar_t* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
}

}  // namespace

std::string exchange(const std::string& method, const Url& url, const std::string&, const std::vector<Header>& headers,
                     bool hasBody, std::string_view body, std::chrono::steady_clock::time_point deadline,
                     size_t maxBody, Hop& out) {
  out = Hop{};
  auto lastError = [&] { return failed(GetLastError(), out); };
  const std::string timedOutText = httpError(ERROR_WINHTTP_TIMEOUT);
  auto timedOut = [&] {
    out.fault = Fault::timeout;
    return timedOutText;
  };
  Internet session(openSession(url.scheme));
  if (!session) return lastError();
  if (!limit(session.get(), deadline)) return timedOut();
  Internet conn(WinHttpConnect(session.get(), win::wide(url.host).c_str(), static_cast<INTERNET_PORT>(url.port), 0));
  if (!conn) return lastError();
  Internet request(WinHttpOpenRequest(conn.get(), win::wide(method).c_str(), win::wide(url::asciiTarget(url.target)).c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return lastError();
  // The target goes out escaped as UTF-8 whatever the system's code page, as
  // browsers send it. Redirects are followed by send(), which keeps
  // credentials off other servers.
  DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);

  std::wstring head;
  for (const Header& h : headers) head += win::wide(h.name) + L": " + win::wide(h.value) + L"\r\n";
  if (!limit(request.get(), deadline)) return timedOut();
  DWORD len = hasBody ? static_cast<DWORD>(body.size()) : 0;
  BOOL sent = WinHttpSendRequest(request.get(), head.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : head.c_str(),
                                 head.empty() ? 0 : static_cast<DWORD>(-1L),
                                 hasBody ? const_cast<char*>(body.data()) : WINHTTP_NO_REQUEST_DATA, len, len, 0);
  DWORD sendErr = GetLastError();
  wipe(head);
  if (!sent) return failed(sendErr, out);
  if (!limit(request.get(), deadline)) return timedOut();
  if (!WinHttpReceiveResponse(request.get(), nullptr)) return lastError();

  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return lastError();
  out.status = static_cast<int>(status);
  // Every WWW-Authenticate line, so a caller can tell which schemes the server takes.
  for (DWORD index = 0;;) {
    DWORD bytes = 0;
    DWORD at = index;
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_WWW_AUTHENTICATE, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes,
                        &at);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) break;
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    at = index;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_WWW_AUTHENTICATE, WINHTTP_HEADER_NAME_BY_INDEX, value.data(),
                             &bytes, &at))
      break;
    value.resize(bytes / sizeof(wchar_t));
    out.challenges.push_back(win::utf8(value));
    if (at == index) break;  // the index did not move on: no further lines
    index = at;
  }
  for (auto [query, into] : {std::pair{WINHTTP_QUERY_ETAG, &out.etag}, std::pair{WINHTTP_QUERY_LAST_MODIFIED, &out.lastModified}}) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request.get(), query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (bytes == 0) continue;
    std::wstring v(bytes / sizeof(wchar_t) + 1, L'\0');
    if (WinHttpQueryHeaders(request.get(), query, WINHTTP_HEADER_NAME_BY_INDEX, v.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
      v.resize(bytes / sizeof(wchar_t));
      *into = win::utf8(v);
    }
  }
  if (isRedirect(out.status)) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes,
                        WINHTTP_NO_HEADER_INDEX);
    if (bytes > 0) {
      std::wstring loc(bytes / sizeof(wchar_t) + 1, L'\0');
      if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, loc.data(), &bytes,
                              WINHTTP_NO_HEADER_INDEX)) {
        loc.resize(bytes / sizeof(wchar_t));
        out.location = win::utf8(loc);
      }
    }
    return {};  // the body of a redirect is not wanted
  }

  // From here the status stands; a failure is the body's.
  char buf[65536];
  while (out.body.size() < maxBody) {
    if (!limit(request.get(), deadline)) {
      out.bodyError = timedOutText;
      return {};
    }
    DWORD want = static_cast<DWORD>(std::min<size_t>(sizeof buf, maxBody - out.body.size()));
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), buf, want, &got)) {
      out.bodyError = lastError();
      return {};
    }
    if (got == 0) return {};
    out.body.append(buf, got);
  }
  // Full: one more byte tells whether the answer went on.
  if (!limit(request.get(), deadline)) return {};
  DWORD avail = 0;
  if (WinHttpQueryDataAvailable(request.get(), &avail) && avail > 0) out.cut = true;
  return {};
}

}  // namespace webclient
