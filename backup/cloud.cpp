#include "backup/cloud.h"

#include "host/base64.h"

#include <deque>
#include <exception>
#include <mutex>

#include "backup/snapshots.h"
#include "host/guard.h"
#include "host/text.h"

namespace backup {

namespace {


void wipe(std::string& s) {
  volatile char* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}


std::mutex gQueueLock;
std::deque<std::string> gQueue;
bool gWorking = false;

void drainQueue() {
  for (;;) {
    std::string bytes;
    {
      std::lock_guard<std::mutex> g(gQueueLock);
      if (gQueue.empty()) {
        gWorking = false;
        return;
      }
      bytes = std::move(gQueue.front());
      gQueue.pop_front();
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

std::string cloudDo(const std::string& method, const std::string* body, size_t maxBody, webclient::Response& res) {
  config::Settings s = config::snapshot();
  std::string base = cloudBase(s.cloudUrl);
  if (base.empty()) return kNoCloudUrl;
  if (base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0) return kBadScheme;

  webclient::Request req;
  req.method = method;
  req.url = base + "/latest.json";
  req.timeoutMs = kCloudTimeoutMs;
  req.maxBody = maxBody;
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
  return err;
}

void cloudUpload(const std::string& bytes) {
  webclient::Response res;
  std::string err = cloudDo("PUT", &bytes, kDrain, res);
  CloudState rec;
  rec.ts = nowMs();
  rec.size = static_cast<int64_t>(bytes.size());
  if (!err.empty()) {
    rec.msg = err;
  } else {
    rec.ok = res.status >= 200 && res.status <= 299;
    rec.msg = rec.ok ? kSynced : "HTTP " + std::to_string(res.status);
  }
  std::lock_guard<std::mutex> g(lock());
  changeState([&](State& s) { s.lastCloud = rec; });
}

std::string cloudFetch(std::string& bytes) {
  bytes.clear();
  webclient::Response res;
  if (std::string err = cloudDo("GET", nullptr, kMaxFetch, res); !err.empty()) return err;
  if (res.status == 404) return kNoCloudCopy;
  if (res.status < 200 || res.status > 299) return "云端返回 HTTP " + std::to_string(res.status);
  // The copy is wanted whole: a body that broke off is no copy.
  if (!res.bodyError.empty()) return res.bodyError;
  bytes = std::move(res.body);
  return {};
}

void queueUpload(std::string bytes) {
  std::lock_guard<std::mutex> g(gQueueLock);
  gQueue.push_back(std::move(bytes));
  if (gWorking) return;
  gWorking = true;
  guard::go("cloudUpload", [] {
    WorkerExit exit;
    drainQueue();
  });
}

bool uploadsPending() {
  std::lock_guard<std::mutex> g(gQueueLock);
  return gWorking || !gQueue.empty();
}

}  // namespace backup
