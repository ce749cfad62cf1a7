#include "backup/cloud.h"

#include "host/base64.h"

#include <exception>
#include <mutex>
#include <optional>

#include "backup/snapshots.h"
#include "host/guard.h"
#include "host/text.h"
#include "net/url.h"

namespace backup {

namespace {


void wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}


// Every upload overwrites the one cloud object, so only the newest document
// waiting matters: one slot, each push replacing what the slot held.
std::mutex gQueueLock;
std::optional<std::string> gPending;
bool gWorking = false;

void drainQueue() {
  for (;;) {
    std::string bytes;
    {
      std::lock_guard<std::mutex> g(gQueueLock);
      if (!gPending) {
        gWorking = false;
        return;
      }
      bytes = std::move(*gPending);
      gPending.reset();
    }
    cloudUpload(bytes);
  }
}

// Marks the worker gone when an upload fails unexpectedly, so the next push
// starts another; a normal end has already done so under the queue lock.
struct WorkerExit {
  ~WorkerExit() {
    if (std::uncaught_exceptions() == 0) return;
    std::lock_guard<std::mutex> g(gQueueLock);
    gWorking = false;
  }
};

}  // namespace

std::string cloudBase(std::string_view u) {
  u = text::trimSpace(u);
  while (!u.empty() && u.back() == '/') u.remove_suffix(1);
  return std::string(u);
}

std::string cloudURL() { return cloudBase(config::snapshot().cloudUrl); }

std::string basicAuth(std::string_view user, std::string_view pass) {
  std::string plain;
  plain.reserve(user.size() + 1 + pass.size());
  plain.append(user).append(":").append(pass);
  std::string out = "Basic " + b64::encode(plain);
  wipe(plain);
  return out;
}

namespace {

std::string originOf(const std::string& address) {
  url::Url u;
  return url::parse(address, u).empty() ? url::origin(u) : address;
}

// The Chinese sentence a transport failure starts with.
std::string explain(const webclient::Response& res, const std::string& detail) {
  switch (res.fault) {
    case webclient::Fault::address: return "云空间地址无效: " + detail;
    case webclient::Fault::tls: return "无法与云空间建立安全连接（证书或 TLS 出错）: " + detail;
    case webclient::Fault::timeout: return "云空间 20 秒内没有应答: " + detail;
    case webclient::Fault::redirect: return "云空间的重定向无法跟随: " + detail;
    case webclient::Fault::foreign:
      return "云空间要把上传转到另一台服务器 " + originOf(res.url) + "，备份只发往所设的地址，未上传: " + detail;
    default: return "无法连接云空间，请检查网络和地址: " + detail;
  }
}

// The folder an address of a file in it belongs to.
std::string folderOf(const std::string& address) {
  size_t slash = address.rfind('/');
  return slash == std::string::npos ? address : address.substr(0, slash);
}

}  // namespace

std::string cloudRequest(const std::string& method, const std::string& under, const std::string* body,
                         size_t maxBody, webclient::Response& res, std::vector<webclient::Header> extra) {
  config::Settings s = config::snapshot();
  std::string base = cloudBase(s.cloudUrl);
  if (base.empty()) return kNoCloudUrl;
  if (base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0) return kBadScheme;

  webclient::Request req;
  req.method = method;
  // The folder is a path: "#", "?" and the like name a folder, not a fragment or query.
  std::string folder = url::escapePath(base);
  if (under.starts_with("/")) {
    size_t pathAt = folder.find('/', folder.find("://") + 3);
    req.url = folder.substr(0, pathAt) + under;
  } else {
    req.url = folder + "/" + under;
  }
  req.timeoutMs = kCloudTimeoutMs;
  req.maxBody = maxBody;
  req.sameOriginOnly = body != nullptr;
  req.headers = std::move(extra);
  if (body) {
    req.hasBody = true;
    req.body = *body;
    req.headers.push_back({"Content-Type", "application/json"});
  }
  if (!s.cloudUser.empty() || !s.cloudPass.empty()) {
    std::string err;
    std::string pass = s.cloudPass.empty() ? std::string() : config::cloudPassword(err);
    wipe(s.cloudPass);
    if (!err.empty()) return err;
    req.headers.push_back({"Authorization", basicAuth(s.cloudUser, pass)});
    wipe(pass);
  }
  std::string err = webclient::send(req, res);
  for (webclient::Header& h : req.headers) wipe(h.value);
  return err.empty() ? err : explain(res, err);
}

std::string cloudDo(const std::string& method, const std::string* body, size_t maxBody, webclient::Response& res) {
  return cloudRequest(method, "latest.json", body, maxBody, res);
}

std::string authProblem(const webclient::Response& res) {
  if (res.status != 401 && res.status != 403) return {};
  if (res.crossOrigin)
    return "云空间把文件夹转到了另一台服务器的地址 " + folderOf(res.url) +
           "，登录信息不会发往别处；请把云空间地址改为该地址（HTTP " + std::to_string(res.status) + "）";
  if (res.status == 401 && !webclient::basicOffered(res.challenges)) return kDigestOnly;
  return {};
}

bool folderMissing() {
  webclient::Response r;
  if (!cloudRequest("PROPFIND", "", nullptr, kDrain, r, {{"Depth", "0"}}).empty()) return false;
  if (r.status == 404) return true;
  if (r.status >= 200 && r.status <= 299) return false;
  // A server without PROPFIND (nginx's plain DAV module): a missing folder is a 404 to GET as well.
  if (!cloudRequest("GET", "", nullptr, kDrain, r).empty()) return false;
  return r.status == 404;
}

namespace {

// MKCOL of the folder at `path` (ending in "/") and, when its parent is
// missing too (409), of each missing level above it first, each once. The
// status of the last MKCOL of `path`, 0 for a transport failure.
int makeFolder(const std::string& path) {
  webclient::Response r;
  if (!cloudRequest("MKCOL", path, nullptr, kDrain, r).empty()) return 0;
  if (r.status != 409) return r.status;
  size_t up = path.rfind('/', path.size() - 2);
  if (up == 0 || up == std::string::npos) return r.status;
  int parent = makeFolder(path.substr(0, up + 1));
  if (parent != 201) return r.status;
  if (!cloudRequest("MKCOL", path, nullptr, kDrain, r).empty()) return 0;
  return r.status;
}

// The path of the folder a file address on the same server lies in, with a "/".
std::string folderPath(const std::string& fileUrl) {
  url::Url u;
  if (!url::parse(fileUrl, u).empty()) return {};
  std::string path = u.target.substr(0, u.target.find('?'));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

void cloudUpload(const std::string& bytes) {
  webclient::Response res;
  std::string err = cloudDo("PUT", &bytes, kDrain, res);
  // Most servers do not make the folders a file is put into: a 409 (Apache),
  // 404 (rclone) or 500 (nginx) then. Create them and put again, once.
  if (err.empty() && res.method == "PUT" && !res.crossOrigin &&
      (res.status == 404 || res.status == 409 || res.status == 500)) {
    std::string folder = folderPath(res.url);
    webclient::Response again;
    if (folder.size() > 1 && makeFolder(folder) == 201) {
      // The address the PUT ended at, asked from the server's root.
      url::Url u;
      url::parse(res.url, u);
      err = cloudRequest("PUT", u.target, &bytes, kDrain, again);
      res = std::move(again);
    }
  }
  CloudState rec;
  rec.ts = nowMs();
  rec.size = static_cast<int64_t>(bytes.size());
  if (!err.empty()) {
    rec.msg = err;
  } else if (res.method != "PUT") {
    // Only the status of a real PUT tells whether the copy was stored.
    rec.msg = "云空间把上传转到了 " + res.url + "，未能上传（HTTP 303）";
  } else {
    rec.ok = res.status >= 200 && res.status <= 299;
    std::string why = authProblem(res);
    rec.msg = rec.ok ? kSynced : !why.empty() ? why : "HTTP " + std::to_string(res.status);
  }
  std::lock_guard<std::mutex> g(lock());
  changeState([&](State& s) { s.lastCloud = rec; });
}

std::string cloudFetch(std::string& bytes) {
  bytes.clear();
  webclient::Response res;
  if (std::string err = cloudDo("GET", nullptr, kMaxFetch, res); !err.empty()) return err;
  if (res.status == 404) return kNoCloudCopy;
  if (std::string why = authProblem(res); !why.empty()) return why;
  if (res.status < 200 || res.status > 299) return "云端返回 HTTP " + std::to_string(res.status);
  // The copy is wanted whole: a body that broke off is no copy.
  if (!res.bodyError.empty()) return std::string(kCutDownload) + ": " + res.bodyError;
  // Only a data document goes on to the import: not a login page served
  // with 200, not a copy cut short or damaged.
  if (res.cut || !versionOK(res.body)) return kNotACopy;
  bytes = std::move(res.body);
  return {};
}

bool takeUserInfo(std::string& address, std::string& user, std::string& pass) {
  size_t sep = address.find("://");
  if (sep == std::string::npos) return false;
  size_t end = address.find_first_of("/?#", sep + 3);
  if (end == std::string::npos) end = address.size();
  size_t at = address.rfind('@', end - 1);
  if (at == std::string::npos || at < sep + 3) return false;
  std::string info = address.substr(sep + 3, at - sep - 3);
  size_t colon = info.find(':');
  user = url::percentDecode(info.substr(0, colon));
  pass = colon == std::string::npos ? std::string() : url::percentDecode(info.substr(colon + 1));
  wipe(info);
  address.erase(sep + 3, at + 1 - (sep + 3));
  return true;
}

void queueUpload(std::string bytes) {
  std::lock_guard<std::mutex> g(gQueueLock);
  if (gPending) wipe(*gPending);
  gPending = std::move(bytes);
  if (gWorking) return;
  gWorking = true;
  guard::go("cloudUpload", [] {
    WorkerExit exit;
    drainQueue();
  });
}

bool uploadsPending() {
  std::lock_guard<std::mutex> g(gQueueLock);
  return gWorking || gPending.has_value();
}

}  // namespace backup
