#include "tray/clipboard.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

#include "host/appinfo.h"
#include "host/config.h"
#include "host/fs.h"
#include "host/log.h"
#include "host/secret.h"
#include "service/routes.h"

namespace clip {

bool History::add(std::string_view text, int64_t now, int max) {
  if (text.empty() || text.size() > kMaxItemBytes) return false;
  auto same = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.text == text; });
  if (same != items_.end()) {
    // Moved to the top as it is: its id and pin stay, so a list the page holds still names it.
    Item moved = std::move(*same);
    items_.erase(same);
    moved.time = now;
    items_.insert(items_.begin(), std::move(moved));
    return true;
  }
  items_.insert(items_.begin(), Item{next_++, std::string(text), false, now});
  // The oldest unpinned go first; pinned items are never dropped for room.
  for (size_t i = items_.size(); static_cast<int>(items_.size()) > max && i-- > 0;)
    if (!items_[i].pinned) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

bool History::remove(uint64_t id) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.id == id; });
  if (it == items_.end()) return false;
  items_.erase(it);
  return true;
}

bool History::pin(uint64_t id, bool on) {
  for (Item& i : items_)
    if (i.id == id) return i.pinned = on, true;
  return false;
}

const Item* History::find(uint64_t id) const {
  for (const Item& i : items_)
    if (i.id == id) return &i;
  return nullptr;
}

std::string History::encode() const {
  nlohmann::json list = nlohmann::json::array();
  for (const Item& i : items_) list.push_back({{"id", i.id}, {"text", i.text}, {"pinned", i.pinned}, {"time", i.time}});
  return nlohmann::json{{"clipHistory", 1}, {"next", next_}, {"items", list}}.dump(-1, ' ', false,
                                                                                    nlohmann::json::error_handler_t::replace);
}

bool History::decode(std::string_view text) {
  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!j.is_object() || j.value("clipHistory", 0) != 1 || !j.contains("items") || !j["items"].is_array()) return false;
  std::vector<Item> items;
  uint64_t next = 1;
  for (const auto& e : j["items"]) {
    if (!e.is_object() || !e.contains("id") || !e["id"].is_number_unsigned() || !e.contains("text") ||
        !e["text"].is_string())
      continue;
    Item i{e["id"].get<uint64_t>(), e["text"].get<std::string>(), e.value("pinned", false), e.value("time", int64_t{0})};
    if (i.text.empty() || i.text.size() > kMaxItemBytes) continue;
    next = std::max(next, i.id + 1);
    items.push_back(std::move(i));
  }
  if (j.contains("next") && j["next"].is_number_unsigned()) next = std::max(next, j["next"].get<uint64_t>());
  items_ = std::move(items);
  next_ = next;
  return true;
}

int clampMax(int v) { return v >= 1 && v <= 5000 ? v : kDefaultMax; }

namespace {

std::mutex gLock;
History gHistory;
bool gLoaded = false;

std::string path() { return fsx::join(app::dataDir(), kFileName); }

int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void loadLocked() {
  if (gLoaded) return;
  gLoaded = true;
  std::string stored;
  if (!fsx::readFile(path(), stored)) return;
  // Only what we protected ourselves is taken: a clear file is not ours.
  std::string err;
  std::string clear = secret::isProtected(stored) ? secret::unprotect(stored, err) : std::string();
  if (!secret::isProtected(stored) || !err.empty() || !gHistory.decode(clear))
    logLine("clipboard: history file could not be read (%s); starting empty", err.empty() ? "not a history" : err.c_str());
}

// The whole list is written: a few hundred items, protected as one value.
std::string saveLocked() {
  if (gHistory.items().empty()) {
    bool missing = false;
    std::string err = fsx::removeFile(path(), &missing);
    return missing ? std::string() : err;
  }
  std::string err;
  std::string stored = secret::protect(gHistory.encode(), err);
  if (!err.empty()) return "剪贴板历史无法加密保存：" + err;
  if (err = fsx::mkdirAll(app::dataDir()); !err.empty()) return err;
  return fsx::writeAtomic(path(), stored);
}

void refuse(http::Response& res, const std::string& err) { routes::writeJSON(res, 400, nlohmann::json{{"error", err}}); }

bool idOf(const http::Request& req, http::Response& res, nlohmann::json& j, uint64_t& id) {
  std::string err;
  if (!routes::decodeObject(req.body, "request", j, err)) return refuse(res, err), false;
  auto it = j.find("id");
  if (it == j.end() || !it->is_number_unsigned()) return refuse(res, "member id is not a number"), false;
  id = it->get<uint64_t>();
  return true;
}

// An optional true/false member; answered 400 for another type.
bool flagOf(const nlohmann::json& j, const char* key, bool dflt, bool& out, http::Response& res) {
  auto it = j.find(key);
  out = dflt;
  if (it == j.end()) return true;
  if (!it->is_boolean()) return refuse(res, std::string("member ") + key + " is not true or false"), false;
  out = it->get<bool>();
  return true;
}

void notFound(http::Response& res) { routes::writeJSON(res, 404, nlohmann::json{{"error", "没有这条剪贴板记录"}}); }

void saved(http::Response& res, const std::string& err) {
  if (!err.empty()) return routes::writeJSON(res, 500, nlohmann::json{{"error", err}});
  routes::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

}  // namespace

void load() {
  std::lock_guard<std::mutex> l(gLock);
  loadLocked();
}

void record(std::string text) {
  config::Settings s = config::snapshot();
  if (!s.clipHistoryOn()) return;
  std::lock_guard<std::mutex> l(gLock);
  loadLocked();
  if (!gHistory.add(text, wallMs(), clampMax(s.clipMax))) return;
  if (std::string err = saveLocked(); !err.empty()) logLine("clipboard: history not saved (%s)", err.c_str());
}

void apiClipList(const http::Request&, http::Response& res) {
  config::Settings s = config::snapshot();
  nlohmann::json items = nlohmann::json::array();
  {
    std::lock_guard<std::mutex> l(gLock);
    loadLocked();
    for (const Item& i : gHistory.items())
      items.push_back({{"id", i.id}, {"text", i.text}, {"pinned", i.pinned}, {"time", i.time}});
  }
  routes::writeJSON(res, 200,
                    nlohmann::json{{"available", available()}, {"on", s.clipHistoryOn()}, {"max", clampMax(s.clipMax)},
                                   {"items", std::move(items)}});
}

void apiClipDelete(const http::Request& req, http::Response& res) {
  nlohmann::json j;
  uint64_t id = 0;
  if (!idOf(req, res, j, id)) return;
  std::lock_guard<std::mutex> l(gLock);
  loadLocked();
  if (!gHistory.remove(id)) return notFound(res);
  saved(res, saveLocked());
}

void apiClipPin(const http::Request& req, http::Response& res) {
  nlohmann::json j;
  uint64_t id = 0;
  if (!idOf(req, res, j, id)) return;
  bool on = true;
  if (!flagOf(j, "pinned", true, on, res)) return;
  std::lock_guard<std::mutex> l(gLock);
  loadLocked();
  if (!gHistory.pin(id, on)) return notFound(res);
  saved(res, saveLocked());
}

void apiClipClear(const http::Request&, http::Response& res) {
  std::lock_guard<std::mutex> l(gLock);
  loadLocked();
  gHistory.clear();
  saved(res, saveLocked());
}

void apiClipPut(const http::Request& req, http::Response& res) {
  nlohmann::json j;
  uint64_t id = 0;
  if (!idOf(req, res, j, id)) return;
  bool paste = false;
  if (!flagOf(j, "paste", false, paste, res)) return;
  std::string text;
  {
    std::lock_guard<std::mutex> l(gLock);
    loadLocked();
    const Item* i = gHistory.find(id);
    if (!i) return notFound(res);
    text = i->text;
  }
  if (!available()) return routes::writeJSON(res, 501, nlohmann::json{{"error", "此系统上没有剪贴板历史"}});
  std::string err = putBack(text, paste);
  if (!err.empty()) return routes::writeJSON(res, 409, nlohmann::json{{"error", err}});
  routes::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

}  // namespace clip
