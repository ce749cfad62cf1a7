#include "store/api.h"

#include <nlohmann/json.hpp>

#include "service/routes.h"
#include "store/memory.h"
#include "store/store.h"

namespace store {

namespace {

using json = nlohmann::json;

std::function<std::string()> gNewest;
constexpr size_t kBigBody = 4 * 1024 * 1024;

}  // namespace

void setNewestSnapshot(std::function<std::string()> newest) { gNewest = std::move(newest); }

// GET: {"doc": <document or null>, "rev": n}. POST: a save (store.h).
void apiStore(const http::Request& req, http::Response& res) {
  if (req.method == "POST") {
    Result r = apply(req.body);
    if (req.body.size() > kBigBody) res.afterSend = releaseFreeMemory;
    if (r.status == 200) return routes::writeJSON(res, 200, json{{"ok", true}, {"rev", r.rev}});
    json j{{"error", r.error}};
    if (r.status == 409) j["rev"] = r.rev;
    return routes::writeJSON(res, r.status, j);
  }
  std::string body = "{\"doc\":";
  int64_t rev = 0;
  bool stored = false;
  std::string err = appendDocument(body, rev, stored);
  if (!err.empty()) return routes::writeJSON(res, 503, json{{"error", err}});
  if (!stored) body += "null";
  body += ",\"rev\":" + std::to_string(rev) + "}\n";
  res.status = 200;
  res.set("Content-Type", "application/json; charset=utf-8");
  res.set("Cache-Control", "no-store");
  res.body = std::move(body);
  if (res.body.size() > kBigBody) res.afterSend = releaseFreeMemory;
}

// {"rev": n}, and while the store is not whole: "error", or "setAside" (the
// damaged file's new name) with "snapshot" (the newest local snapshot, "" for none).
void apiStoreRev(const http::Request&, http::Response& res) {
  Status st = status();
  json j{{"rev", st.rev}};
  if (!st.open) j["error"] = st.error;
  if (!st.setAside.empty()) {
    j["setAside"] = st.setAside;
    j["snapshot"] = gNewest ? gNewest() : "";
  }
  routes::writeJSON(res, 200, j);
}

}  // namespace store
