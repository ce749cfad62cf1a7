#include "backup/api.h"

#include <cerrno>
#include <memory>
#include <system_error>

#include "backup/cloud.h"
#include "backup/jsonbody.h"
#include "backup/snapshots.h"
#include "host/config.h"
#include "host/fs.h"
#include "service/routes.h"
#include "host/text.h"
#include "net/url.h"

namespace backup {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Cuts an oversized body instead of refusing it; the decoder then sees just the first part. The
// result is a view, so the body must outlive it.
std::string_view limited(const std::string& body, size_t limit) {
  return std::string_view(body).substr(0, limit);
}

std::string notFound(const std::string& op, const std::string& path) {
  return op + " " + path + ": " + std::generic_category().message(ENOENT);
}

// What the page shows starts with a sentence in Chinese; a system's or a
// parser's own text follows as the cause.
std::string withSentence(const char* sentence, const std::string& err) {
  if (!err.empty() && static_cast<unsigned char>(err[0]) >= 0x80) return err;
  return std::string(sentence) + ": " + err;
}

void refuse(http::Response& res, const std::string& why) {
  routes::writeJSON(res, 400, json{{"error", why}});
}

// An object body, or null standing for an empty one.
std::string decodeObject(std::string_view text, json& j) {
  // Null becomes an empty object so that callers can look up members without a special case.
  // Arrays, strings and numbers are refused.
  if (std::string err = routes::decodeJSON(text, j); !err.empty()) return err;
  if (j.is_null()) j = json::object();
  if (!j.is_object()) return "request body must be a JSON object";
  return {};
}

// Treats null like a missing member. The pointer refers into j and holds only as long as j is
// neither changed nor destroyed.
const json* member(const json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() || it->is_null() ? nullptr : &*it;
}

struct ConfigBody {
  std::optional<bool> autoOn, cloudOn, encrypt;
  int64_t every = 0, keep = 0;
  std::optional<std::string> url, user, pass, passphrase;
};

std::string readConfigBody(const json& j, ConfigBody& b) {
  for (auto [key, into] : {std::pair{"auto", &b.autoOn}, std::pair{"cloud", &b.cloudOn}, std::pair{"encrypt", &b.encrypt}}) {
    if (const json* v = member(j, key)) {
      if (!v->is_boolean()) return std::string("json: \"") + key + "\" must be true, false or null";
      *into = v->get<bool>();
    }
  }
  for (auto [key, into] : {std::pair{"every", &b.every}, std::pair{"keep", &b.keep}}) {
    if (const json* v = member(j, key)) {
      if (!v->is_number_integer() || (v->is_number_unsigned() && v->get<uint64_t>() > INT64_MAX))
        return std::string("json: \"") + key + "\" must be an integer";
      *into = v->get<int64_t>();
    }
  }
  for (auto [key, into] : {std::pair{"url", &b.url}, std::pair{"user", &b.user}, std::pair{"pass", &b.pass},
                           std::pair{"passphrase", &b.passphrase}}) {
    if (const json* v = member(j, key)) {
      if (!v->is_string()) return std::string("json: \"") + key + "\" must be a string or null";
      *into = v->get<std::string>();
    }
  }
  return {};
}

}  // namespace

void apiBackupState(const http::Request&, http::Response& res) {
  State st;
  {
    std::lock_guard<std::mutex> g(lock());
    st = state();
  }
  std::vector<SnapInfo> snaps = listSnaps();
  if (st.lastLocal.name.empty() && !snaps.empty()) st.lastLocal = snaps.front();
  config::Settings s = config::snapshot();
  ojson list = ojson::array();
  for (const SnapInfo& sn : snaps) list.push_back(toJSON(sn));
  // Members in alphabetical order; the records inside keep their own order.
  ojson j = ojson::object();
  j["auto"] = s.backupAuto();
  j["cloud"] = s.backupCloud();
  j["dir"] = backupsDir();
  Sealing seal = sealing();
  j["encrypt"] = seal.on;
  j["every"] = s.backupEvery();
  j["hasPass"] = !s.cloudPass.empty();
  j["hasPassphrase"] = seal.hasPassphrase;
  j["keep"] = s.backupKeep();
  j["lastCloud"] = toJSON(st.lastCloud);
  j["lastLocal"] = toJSON(st.lastLocal);
  j["snapshots"] = std::move(list);
  // An address stored with an account in it by an older version is shown without it.
  std::string shown = s.cloudUrl, user, pass;
  if (takeUserInfo(shown, user, pass)) std::fill(pass.begin(), pass.end(), '\0');
  j["url"] = shown;
  j["user"] = s.cloudUser;
  routes::writeJSON(res, 200, j);
}

void apiBackupConfig(const http::Request& req, http::Response& res) {
  json j;
  ConfigBody b;
  std::string err = decodeObject(limited(req.body, kConfigLimit), j);
  if (err.empty()) err = readConfigBody(j, b);
  // The clear password lives no longer than this request.
  struct Wipe {
    json& j;
    ConfigBody& b;
    ~Wipe() {
      for (auto* clear : {&b.pass, &b.passphrase})
        if (*clear) std::fill((*clear)->begin(), (*clear)->end(), '\0');
      for (const char* key : {"pass", "passphrase"}) {
        if (auto it = j.find(key); it != j.end() && it->is_string()) {
          auto& clear = it->get_ref<std::string&>();
          std::fill(clear.begin(), clear.end(), '\0');
        }
      }
    }
  } wipe{j, b};
  if (!err.empty()) return refuse(res, withSentence("备份设置无法识别", err));
  // Every member is checked before any takes effect: a refusal changes nothing.
  if (b.every != 0 && (b.every < 1 || b.every > 240)) return refuse(res, "间隔须在 1–240 分钟");
  if (b.keep != 0 && (b.keep < 1 || b.keep > 50)) return refuse(res, "保留数须在 1–50");
  if (b.encrypt.value_or(sealing().on) && !(b.passphrase ? !b.passphrase->empty() : sealing().hasPassphrase))
    return refuse(res, kNeedPassphrase);
  if (b.url) {
    b.url = text::trimSpace(*b.url);
    // An account typed into the address goes where accounts are kept (the
    // password protected); the address is stored and shown without it.
    std::string user, pass;
    if (takeUserInfo(*b.url, user, pass)) {
      if (!b.user) b.user = user;
      if (!b.pass) b.pass = pass;
      std::fill(pass.begin(), pass.end(), '\0');
    }
  }

  config::modify([&](config::Settings& s) {
    if (b.autoOn) s.bkAuto = b.autoOn;
    if (b.cloudOn) s.bkCloud = b.cloudOn;
    if (b.every != 0) s.bkEvery = static_cast<int>(b.every);
    if (b.keep != 0) s.bkKeep = static_cast<int>(b.keep);
    if (b.url) s.cloudUrl = *b.url;
    if (b.user) s.cloudUser = text::trimSpace(*b.user);
    if (b.pass) config::setCloudPassword(s, *b.pass);
  });
  if (std::string saveErr = config::saveConfig(); !saveErr.empty())
    return routes::apiErr(res, withSentence("无法保存备份设置", saveErr));
  bool refused = false;
  if (std::string sealErr = setSealing(b.encrypt, b.passphrase, refused); !sealErr.empty())
    return refused ? refuse(res, sealErr) : routes::apiErr(res, sealErr);
  routes::writeJSON(res, 200, json{{"ok", true}});
}

void apiBackupPush(const http::Request& req, http::Response& res) {
  std::string_view body = limited(req.body, kPushLimit);
  std::vector<RawMember> members;
  if (std::string err = rawMembers(body, members); !err.empty())
    return routes::apiErr(res, withSentence("备份数据无法识别", err));
  std::string_view data;
  bool autoMark = false, overwrite = false;
  for (const RawMember& m : members) {
    if (m.key == "data") data = m.value;
    // Asked for on purpose, after the cloud was found to hold a newer copy.
    if (m.key == "overwrite") overwrite = m.value == "true";
    if (m.key == "auto") {
      if (m.value == "true" || m.value == "false") autoMark = m.value == "true";
      else if (m.value != "null") return routes::apiErr(res, withSentence("备份数据无法识别", "json: \"auto\" must be true or false"));
    }
  }

  // Held until the reply is on the wire, so an upload started here records
  // its result after this push has answered.
  auto held = std::make_shared<std::unique_lock<std::mutex>>(lock());
  Written w = writeSnapshot(data);
  if (!w.error.empty()) return routes::apiErr(res, withSentence("无法写入本地快照", w.error));
  config::Settings s = config::snapshot();
  bool cloud = s.backupCloud() && !cloudBase(s.cloudUrl).empty();
  if (cloud) queueUpload(std::string(data), overwrite);
  routes::writeJSON(res, 200,
                    json{{"ok", true}, {"name", w.snap.name}, {"ts", w.snap.ts}, {"size", w.snap.size},
                         {"cloud", cloud}, {"auto", autoMark}});
  res.afterSend = [held] { held->unlock(); };
}

void apiBackupPull(const http::Request& req, http::Response& res) {
  std::string bytes;
  if (url::queryValue(req.query, "src") == "cloud") {
    // A passphrase typed for this restore, when the saved one does not fit.
    std::optional<std::string> typed;
    json j;
    if (!req.body.empty() && decodeObject(req.body, j).empty()) {
      if (auto it = j.find("passphrase"); it != j.end() && it->is_string()) typed = it->get<std::string>();
    }
    std::string err = cloudFetch(bytes, typed ? &*typed : nullptr);
    if (typed) std::fill(typed->begin(), typed->end(), '\0');
    if (!err.empty()) return routes::apiErr(res, err);
  } else {
    std::string name = url::queryValue(req.query, "name");
    if (!snapNameOK(name)) return routes::apiErr(res, kBadName);
    std::string path = fsx::join(backupsDir(), name);
    if (!fsx::readFile(path, bytes)) {
      return routes::apiErr(res, withSentence("无法读取本地快照", fsx::exists(path) ? "read " + path + ": " +
                                                                              std::generic_category().message(EIO)
                                                                        : notFound("open", path)));
    }
  }
  res.status = 200;
  res.set("Content-Type", "application/json; charset=utf-8");
  res.set("Cache-Control", "no-store");
  res.body = std::move(bytes);
}

void apiBackupDelete(const http::Request& req, http::Response& res) {
  json j;
  if (std::string err = decodeObject(limited(req.body, kDeleteLimit), j); !err.empty())
    return routes::apiErr(res, withSentence("删除请求无法识别", err));
  std::string name;
  if (const json* v = member(j, "name")) {
    if (!v->is_string()) return routes::apiErr(res, "json: \"name\" must be a string");
    name = v->get<std::string>();
  }
  if (!snapNameOK(name)) return routes::apiErr(res, kBadName);

  std::lock_guard<std::mutex> g(lock());
  std::string path = fsx::join(backupsDir(), name);
  bool missing = false;
  if (std::string err = fsx::removeFile(path, &missing); !err.empty())
    return routes::apiErr(res, withSentence("无法删除快照", err));
  if (missing) return routes::apiErr(res, withSentence("无法删除快照", notFound("remove", path)));
  if (state().lastLocal.name == name) {
    std::vector<SnapInfo> left = listSnaps();
    changeState([&](State& s) { s.lastLocal = left.empty() ? SnapInfo{} : left.front(); });
  }
  routes::writeJSON(res, 200, json{{"ok", true}});
}

void apiBackupTest(const http::Request&, http::Response& res) {
  webclient::Response r;
  bool ok = false;
  std::string msg;
  // The order matters: authProblem() gives the more specific reasons for a 401 or 403, and the
  // plain message below covers what it leaves empty. A failed test is still an HTTP 200 reply,
  // with ok set to false.
  if (std::string err = cloudDo("GET", nullptr, kDrain, r); !err.empty()) {
    msg = err;
  } else if (std::string why = authProblem(r); !why.empty()) {
    msg = why;
  } else if (r.status == 401 || r.status == 403) {
    msg = "鉴权失败 HTTP " + std::to_string(r.status) + "，检查账号 / 应用密码";
  } else if (r.status == 404) {
    // A 404 still proves that the server answered, so the test passes. folderMissing() asks the
    // server again to tell a missing folder from a missing copy.
    ok = true;
    msg = folderMissing() ? kFolderMissing : "连接正常（云端尚无备份）";
  } else if (r.status < 200 || r.status > 299) {
    msg = "HTTP " + std::to_string(r.status);
  } else {
    ok = true;
    msg = "连接正常，云端已有备份";
  }
  routes::writeJSON(res, 200, json{{"ok", ok}, {"msg", msg}});
}

void apiBackupOrigin(const http::Request&, http::Response& res) {
  Origin o;
  if (std::string err = cloudOrigin(o); !err.empty()) return routes::apiErr(res, err);
  routes::writeJSON(res, 200, json{{"computer", o.computer}, {"version", o.version}, {"time", o.time}});
}

}  // namespace backup
