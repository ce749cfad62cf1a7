#include "backup/cloud.h"

#include "host/appinfo.h"
#include "host/base64.h"
#include "host/digest.h"
#include "host/fs.h"

#include <exception>
#include <mutex>
#include <optional>

#include "backup/seal.h"
#include "backup/snapshots.h"
#include "host/secret.h"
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
struct Pending {
  std::string bytes;
  bool overwrite = false;
};
std::mutex gQueueLock;
std::optional<Pending> gPending;
bool gWorking = false;

void drainQueue() {
  for (;;) {
    Pending next;
    {
      std::lock_guard<std::mutex> g(gQueueLock);
      if (!gPending) {
        gWorking = false;
        return;
      }
      next = std::move(*gPending);
      gPending.reset();
    }
    cloudUpload(next.bytes, next.overwrite);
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

namespace {

std::mutex gMarkLock;

std::string markPath() { return fsx::join(app::dataDir(), "cloud-copy.json"); }

void saveMark(const CopyMark& m) {
  nlohmann::ordered_json j = {{"url", m.url}, {"etag", m.etag}, {"lastModified", m.lastModified}, {"sha256", m.sha256}};
  std::lock_guard<std::mutex> g(gMarkLock);
  (void)fsx::writeAtomic(markPath(), j.dump() + "\n");
}

std::string sha256Of(std::string_view bytes) {
  std::string err;
  return digest::sha256Hex(bytes, err);
}

std::string objectAddress() { return cloudURL() + "/latest.json"; }

CopyMark markFor(const webclient::Response& r, std::string_view bytes) {
  return CopyMark{objectAddress(), r.etag, r.lastModified, sha256Of(bytes)};
}

bool strong(const std::string& etag) { return !etag.empty() && etag.rfind("W/", 0) != 0; }

}  // namespace

namespace {

std::mutex gSealLock;

std::string sealPath() { return fsx::join(app::dataDir(), "cloud-key.json"); }

struct SealRecord {
  bool on = false;
  std::string passphrase;  // protected form
};

SealRecord loadSeal() {
  std::string text;
  SealRecord r;
  if (!fsx::readFile(sealPath(), text, 64 * 1024)) return r;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return r;
  if (auto it = j.find("encrypt"); it != j.end() && it->is_boolean()) r.on = it->get<bool>();
  if (auto it = j.find("passphrase"); it != j.end() && it->is_string() && secret::isProtected(it->get<std::string>()))
    r.passphrase = it->get<std::string>();
  return r;
}

// The clear passphrase for one use; empty with `err` when it cannot be had.
std::string savedPassphrase(std::string& err) {
  SealRecord r;
  {
    std::lock_guard<std::mutex> g(gSealLock);
    r = loadSeal();
  }
  if (r.passphrase.empty()) return {};
  return secret::unprotect(r.passphrase, err);
}

}  // namespace

Sealing sealing() {
  std::lock_guard<std::mutex> g(gSealLock);
  SealRecord r = loadSeal();
  return {r.on, !r.passphrase.empty()};
}

std::string setSealing(std::optional<bool> on, const std::optional<std::string>& passphrase, bool& refused) {
  refused = false;
  std::lock_guard<std::mutex> g(gSealLock);
  SealRecord r = loadSeal();
  if (!on && !passphrase) return {};
  bool willHave = passphrase ? !passphrase->empty() : !r.passphrase.empty();
  if (on.value_or(r.on) && !willHave) {
    refused = true;
    return kNeedPassphrase;
  }
  if (passphrase) {
    std::string err;
    r.passphrase = passphrase->empty() ? std::string() : secret::protect(*passphrase, err);
    if (!err.empty()) return "无法保存加密口令: " + err;
  }
  if (on) r.on = *on;
  nlohmann::ordered_json j = {{"encrypt", r.on}, {"passphrase", r.passphrase}};
  if (std::string err = fsx::writeAtomic(sealPath(), j.dump() + "\n"); !err.empty()) return "无法保存加密设置: " + err;
  return {};
}

std::string cloudOrigin(Origin& out) {
  out = Origin{};
  webclient::Response r;
  if (std::string err = cloudRequest("GET", kOriginName, nullptr, 64 * 1024, r); !err.empty()) return err;
  if (r.status == 404) return kNoOrigin;
  if (r.status < 200 || r.status > 299) return "云端返回 HTTP " + std::to_string(r.status);
  nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
  if (!j.is_object()) return kNoOrigin;
  if (auto it = j.find("computer"); it != j.end() && it->is_string()) out.computer = it->get<std::string>();
  if (auto it = j.find("version"); it != j.end() && it->is_string()) out.version = it->get<std::string>();
  if (auto it = j.find("time"); it != j.end() && it->is_number_integer()) out.time = it->get<int64_t>();
  return {};
}

CopyMark copyMark() {
  std::string text;
  {
    std::lock_guard<std::mutex> g(gMarkLock);
    if (!fsx::readFile(markPath(), text, 64 * 1024)) return {};
  }
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  CopyMark m;
  if (!j.is_object()) return m;
  for (auto [key, into] : {std::pair{"url", &m.url}, std::pair{"etag", &m.etag}, std::pair{"lastModified", &m.lastModified},
                           std::pair{"sha256", &m.sha256}}) {
    if (auto it = j.find(key); it != j.end() && it->is_string()) *into = it->get<std::string>();
  }
  return m;
}

bool copyChanged(const CopyMark& mark, const webclient::Response& now, const std::string* body) {
  if (!mark.etag.empty() && !now.etag.empty()) return mark.etag != now.etag;
  if (!mark.lastModified.empty() && !now.lastModified.empty() && mark.lastModified != now.lastModified) return true;
  if (body) return sha256Of(*body) != mark.sha256;
  return false;
}

namespace {

// Whether the copy in the cloud may be replaced, and the condition the PUT
// carries so a server that checks it refuses a copy changed meanwhile.
// Empty `why` lets the upload go on.
struct Precheck {
  std::string why;
  std::vector<webclient::Header> condition;
};

Precheck precheck() {
  Precheck out;
  CopyMark mark = copyMark();
  webclient::Response head;
  if (!cloudDo("HEAD", nullptr, kDrain, head).empty()) return out;  // the PUT tells what is wrong
  if (head.status == 404) {
    out.condition.push_back({"If-None-Match", "*"});
    return out;
  }
  // A copy this computer never wrote nor read: its origin record tells whose
  // it is; without one (a copy from a version that wrote none) it is replaced.
  if (mark.url != objectAddress() || mark.sha256.empty()) {
    Origin o;
    if (cloudOrigin(o).empty() && !o.computer.empty() && o.computer != computerName()) out.why = kNewerInCloud;
    return out;
  }
  webclient::Response got;
  const webclient::Response* now = &head;
  const std::string* body = nullptr;
  bool validators = !head.etag.empty() || !head.lastModified.empty();
  if (head.status < 200 || head.status > 299 || !validators) {
    // No validators (or no HEAD): the bytes themselves tell.
    if (!cloudDo("GET", nullptr, kMaxFetch, got).empty() || got.status < 200 || got.status > 299) return out;
    now = &got;
    body = got.bodyError.empty() ? &got.body : nullptr;
  }
  if (copyChanged(mark, *now, body)) {
    out.why = kNewerInCloud;
    return out;
  }
  if (strong(now->etag)) out.condition.push_back({"If-Match", now->etag});
  return out;
}

}  // namespace

void cloudUpload(const std::string& document, bool overwrite) {
  auto fail = [&](const std::string& why) {
    CloudState rec;
    rec.ts = nowMs();
    rec.size = static_cast<int64_t>(document.size());
    rec.msg = why;
    std::lock_guard<std::mutex> g(lock());
    changeState([&](State& s) { s.lastCloud = rec; });
  };
  // Once encryption is on, nothing goes up in the clear: a copy that cannot
  // be encrypted is not sent at all.
  const bool sealOn = sealing().on;
  std::string sealed;
  if (sealOn) {
    std::string err;
    std::string pass = savedPassphrase(err);
    if (!err.empty()) return fail("无法加密云端副本: " + err);
    err = seal::sealBytes(document, pass, sealed);
    wipe(pass);
    if (!err.empty()) return fail(err);
  }
  const std::string& bytes = sealOn ? sealed : document;
  webclient::Response res;
  Precheck pre;
  if (!overwrite) pre = precheck();
  if (!pre.why.empty()) return fail(pre.why);
  std::string err = cloudRequest("PUT", "latest.json", &bytes, kDrain, res, pre.condition);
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
      err = cloudRequest("PUT", u.target, &bytes, kDrain, again, pre.condition);
      res = std::move(again);
    }
  }
  CloudState rec;
  rec.ts = nowMs();
  rec.size = static_cast<int64_t>(document.size());
  if (!err.empty()) {
    rec.msg = err;
  } else if (res.method != "PUT") {
    // Only the status of a real PUT tells whether the copy was stored.
    rec.msg = "云空间把上传转到了 " + res.url + "，未能上传（HTTP 303）";
  } else if (res.status == 412) {
    // The server holds a copy changed since our last look.
    rec.msg = kNewerInCloud;
  } else {
    rec.ok = res.status >= 200 && res.status <= 299;
    std::string why = authProblem(res);
    rec.msg = rec.ok ? kSynced : !why.empty() ? why : "HTTP " + std::to_string(res.status);
  }
  if (rec.ok) {
    // The validators of what we just wrote, for the next upload's check.
    webclient::Response now;
    if (!strong(res.etag) && cloudDo("HEAD", nullptr, kDrain, now).empty() && now.status >= 200 && now.status <= 299)
      res.etag = now.etag, res.lastModified = now.lastModified;
    saveMark(markFor(res, bytes));
    // Where the copy came from, beside it; a copy without one is still a copy.
    nlohmann::ordered_json o = {{"computer", computerName()}, {"version", app::kVersion}, {"time", rec.ts},
                                {"size", rec.size}};
    std::string text = o.dump() + "\n";
    webclient::Response ignored;
    (void)cloudRequest("PUT", kOriginName, &text, kDrain, ignored);
  }
  std::lock_guard<std::mutex> g(lock());
  changeState([&](State& s) { s.lastCloud = rec; });
}

std::string cloudFetch(std::string& bytes, const std::string* passphrase) {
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
  if (res.cut) return kNotACopy;
  std::string plain;
  if (seal::isSealed(res.body)) {
    std::string err;
    std::string pass = passphrase ? *passphrase : savedPassphrase(err);
    if (err.empty()) err = seal::openBytes(res.body, pass, plain);
    wipe(pass);
    if (!err.empty()) return err;
  } else {
    plain = res.body;
  }
  if (!versionOK(plain)) return kNotACopy;
  saveMark(markFor(res, res.body));
  bytes = std::move(plain);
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

void queueUpload(std::string bytes, bool overwrite) {
  std::lock_guard<std::mutex> g(gQueueLock);
  // An overwrite asked for stays asked for when a newer push takes its place.
  if (gPending) {
    wipe(gPending->bytes);
    overwrite = overwrite || gPending->overwrite;
  }
  gPending = Pending{std::move(bytes), overwrite};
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
