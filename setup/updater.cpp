/*
 * Replaces the running program with one named by an update source. A check parses the source's
 * manifest, resolves the program's address, verifies the signature and stores the outcome in
 * gChecked; the apply route then admits nothing but the address and checksum recorded there. An
 * apply fetches the bytes, verifies them, writes them beside the program, gives them a trial run
 * and renames them into place. gApplyLock is held for the length of an apply, while gCheckedLock
 * and gRelaunchLock cover brief accesses to shared values. The functions that report errors as a
 * string return an empty one on success.
 */
#include "setup/updater.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/appinfo.h"
#include "host/base64.h"
#include "host/config.h"
#include "host/digest.h"
#include "host/fs.h"
#include "host/guard.h"
#include "host/log.h"
#include "host/process.h"
#include "host/stop.h"
#include "host/text.h"
#include "net/url.h"
#include "net/webclient.h"
#include "service/routes.h"
#include "setup/install.h"

namespace setup {

namespace {

// 64u << 20 is 64 MiB. The limit goes to the download and to the file read alike, so a wrong
// source cannot fill memory through either path.
constexpr size_t kManifestMax = 64u << 20;
constexpr size_t kProgramMax = 256u << 20;
constexpr int kFetchMs = 60000;
constexpr int kTrialMs = 10000;
constexpr size_t kTrialOutputMax = 64 * 1024;
// A second apply waits for the first at most this long, so that the page's
// two-minute wait always outlasts the host's worst case (30 s here, 60 s
// download, 10 s trial run, 2 s of swap retries).
constexpr auto kApplyWait = std::chrono::seconds(30);

// "0042" → "42", "" → "0"; `neg` from an optional sign. False when not a number.
bool readPart(std::string_view part, bool& neg, std::string& digits) {
  part = text::trimSpace(part);
  neg = false;
  if (!part.empty() && (part[0] == '+' || part[0] == '-')) {
    neg = part[0] == '-';
    part.remove_prefix(1);
  }
  // A lone sign is empty by now and counts as no number. One other character spoils the whole
  // part: "3b2" is not read as 3, and cmpPart then takes it as 0.
  if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  while (part.size() > 1 && part[0] == '0') part.remove_prefix(1);
  digits = std::string(part);
  // "-0" becomes plain zero, so that it equals "0" instead of sorting below it.
  if (digits == "0") neg = false;
  return true;
}

// Works on digit strings and converts nothing to an integer, so a part of any length compares
// without overflow.
int cmpPart(std::string_view a, std::string_view b) {
  bool na = false, nb = false;
  std::string da, db;
  if (!readPart(a, na, da)) {
    na = false;
    da = "0";
  }
  if (!readPart(b, nb, db)) {
    nb = false;
    db = "0";
  }
  if (na != nb) return na ? -1 : 1;
  // Leading zeros are gone, so the longer digit string is the larger number: "10" beats "9" by its
  // length, where text order would say the opposite. Strings of equal length sort as text in
  // numeric order.
  int mag = da.size() != db.size() ? (da.size() < db.size() ? -1 : 1) : da.compare(db);
  mag = mag < 0 ? -1 : mag > 0 ? 1 : 0;
  // Both parts have the same sign here. For two negatives the larger magnitude is the smaller
  // number: -3 against -5 gives mag -1, returned as 1.
  return na ? -mag : mag;
}

// Empty parts are kept: "1..2" gives "1", "", "2", and an empty string gives one empty part. The
// views point into the caller's text, which must outlive them.
std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t dot = s.find('.');
    out.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

bool isSep(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

bool absolutePath(std::string_view p, bool windows) {
  if (windows) {
    // "C:\x" and "C:/x" are absolute, but "C:x" is not, as it depends on the drive's current
    // folder. The cast matters because isalpha is undefined for a negative char.
    bool drive = p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && isSep(p[2], true);
    bool unc = p.size() >= 2 && isSep(p[0], true) && isSep(p[1], true);
    return drive || unc;
  }
  return !p.empty() && p[0] == '/';
}

std::string cleanPathFor(const std::string& path, bool windows) {
  SplitPath sp = splitPath(path, windows);
  const char sep = windows ? '\\' : '/';
  std::string out = sp.root;
  // The loop below puts a separator before the first part when there is a root. Keeping "/" as
  // well would turn "/a/b" into "//a/b".
  if (!windows && out == "/") out.clear();
  bool first = sp.root.empty();
  for (const std::string& p : sp.parts) {
    if (!first) out += sep;
    out += p;
    first = false;
  }
  // A bare root still needs its separator; this also restores the "/" cleared above.
  if (!sp.root.empty() && sp.parts.empty()) out += sep;
  return out;
}

// The program a check answered with: the only one an apply may take.
struct Checked {
  bool set = false;
  std::string url, sha256;
  // Kept whole so that an apply can check the signature again under the key configured at that
  // time.
  Manifest manifest;
};
std::mutex gCheckedLock;
Checked gChecked;

// Timed, so that an apply waiting for another can give up with a message after kApplyWait.
std::timed_mutex gApplyLock;
std::mutex gRelaunchLock;
std::vector<std::string> gRelaunchArgs;

// Fills `body` only on success. The status is judged before the body error, so a 404 whose body
// also broke off is reported as "HTTP 404".
std::string fetch(const std::string& address, size_t maxBody, std::string& body) {
  webclient::Request req;
  req.url = address;
  req.timeoutMs = kFetchMs;
  req.maxBody = maxBody;
  webclient::Response res;
  if (std::string err = webclient::send(req, res); !err.empty()) return err;
  if (res.status != 200) return "HTTP " + std::to_string(res.status);
  if (!res.bodyError.empty()) return res.bodyError;
  body = std::move(res.body);
  return {};
}

// The magic bytes of a program this platform runs.
std::string_view programMagic() { return windowsPaths() ? std::string_view("MZ") : std::string_view("\x7f" "ELF"); }

std::string lowerTrim(std::string_view s) { return text::lower(text::trimSpace(s)); }

}  // namespace

bool isHttpSource(std::string_view s) { return s.starts_with("http://") || s.starts_with("https://"); }
bool isPlainHttp(std::string_view s) { return s.starts_with("http://"); }

// The first part that differs decides. The shorter version is padded with empty parts: "1.2"
// equals "1.2.0" and is below "1.2.1".
int cmpVer(std::string_view a, std::string_view b) {
  std::vector<std::string_view> pa = splitDots(a), pb = splitDots(b);
  size_t n = std::max(pa.size(), pb.size());
  for (size_t i = 0; i < n; ++i) {
    int c = cmpPart(i < pa.size() ? pa[i] : std::string_view(), i < pb.size() ? pb[i] : std::string_view());
    if (c != 0) return c;
  }
  return 0;
}

std::string resolveRefFor(const std::string& base, const std::string& ref, bool windows) {
  if (isHttpSource(ref) || absolutePath(ref, windows)) return ref;
  if (!isHttpSource(base)) {
    size_t cut = std::string::npos;
    // The test comes before the decrement, so the unsigned index ends at 0 without wrapping inside
    // the loop.
    for (size_t i = base.size(); i-- > 0;)
      if (isSep(base[i], windows)) {
        cut = i;
        break;
      }
    std::string folder = cut == std::string::npos ? std::string() : base.substr(0, cut + 1);
    return cleanPathFor(folder + ref, windows);
  }
  url::Url b;
  // When the base, or the resolved address below, does not parse, the reference goes back
  // unchanged for the later fetch or read to report.
  if (!url::parse(base, b).empty()) return ref;
  std::string out = url::resolve(b, ref);
  url::Url check;
  if (!url::parse(out, check).empty()) return ref;
  return out;
}

std::string resolveRef(const std::string& base, const std::string& ref) { return resolveRefFor(base, ref, windowsPaths()); }

std::string parseManifest(std::string_view bytes, Manifest& out) {
  // Cleared first, so a Manifest used before keeps no old fields when members are missing.
  out = Manifest{};
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // The last argument turns exceptions off: broken JSON yields a discarded value, which the
  // is_object() test then rejects.
  nlohmann::json j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!j.is_object()) return "更新源不是有效的 version.json";
  // A member of another type counts as missing, so a version written as a number ends in the
  // missing-version error below.
  auto take = [&](const char* key, std::string& into) {
    auto it = j.find(key);
    if (it != j.end() && it->is_string()) into = it->get<std::string>();
  };
  take("name", out.name);
  take("version", out.version);
  take("url", out.url);
  take("sha256", out.sha256);
  take("notes", out.notes);
  take("sig", out.sig);
  if (out.version.empty()) return "version.json 缺少 version 字段";
  // A bare file name, which resolveRef then places beside the manifest.
  if (out.url.empty()) out.url = app::kExeName;
  return {};
}

std::string readManifest(const std::string& source, Manifest& out) {
  std::string bytes;
  // Refused before a request is made, so nothing goes over an unencrypted connection.
  if (isPlainHttp(source)) return kHttpsOnly;
  if (isHttpSource(source)) {
    if (std::string err = fetch(source, kManifestMax, bytes); !err.empty()) return "读取更新源失败: " + err;
  } else if (!fsx::readFile(source, bytes, kManifestMax)) {
    return std::string("读取更新源失败: ") + (fsx::exists(source) ? "cannot read " : "no such file: ") + source;
  }
  return parseManifest(bytes, out);
}

// The checksum ties the signature to the program's bytes, which applyUpdate hashes. It is trimmed
// and lowered here, so a manifest giving it in upper case still matches the publisher's text; the
// version goes in exactly as written.
std::string signedText(const Manifest& m) {
  return std::string(app::kAppId) + "\n" + m.version + "\n" + lowerTrim(m.sha256) + "\n";
}

std::string checkSignature(const std::string& key, const Manifest& m) {
  if (text::trimSpace(key).empty()) return {};
  std::string spki, sig;
  // A key that is configured but cannot be decoded refuses the update; it does not switch the
  // signature check off.
  if (!digest::p256KeyFromBase64(text::trimSpace(key), spki)) return kBadSignature;
  // A manifest without "sig" has an empty one and is refused here, before verification.
  if (!b64::decode(text::trimSpace(m.sig), sig) || sig.empty()) return kBadSignature;
  if (!digest::verifyP256(spki, signedText(m), sig)) return kBadSignature;
  return {};
}

// `out` and gChecked change only after every step has passed, so a failed check leaves the
// previous record in force.
std::string checkUpdate(const std::string& source, CheckAnswer& out) {
  Manifest m;
  if (std::string err = readManifest(source, m); !err.empty()) return err;
  std::string program = resolveRef(source, m.url);
  if (isPlainHttp(program)) return kHttpsOnly;
  if (std::string err = checkSignature(config::snapshot().updateKey, m); !err.empty()) return err;
  out = CheckAnswer{app::kVersion, m.version, m.notes, program, m.sha256, cmpVer(m.version, app::kVersion) > 0};
  std::lock_guard<std::mutex> g(gCheckedLock);
  // The resolved address and the checksum are stored exactly as they go out in the answer, because
  // the apply compares them as text. An equal or older version is recorded too; `newer` only
  // informs the caller.
  gChecked = Checked{true, program, m.sha256, m};
  return {};
}

SwapOps realSwapOps() {
  return SwapOps{[](const std::string& a, const std::string& b) { return fsx::rename(a, b); },
                 [](const std::string& p) { return fsx::exists(p); },
                 [](const std::string& p) { fsx::removeFile(p); },
                 [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

std::string swapProgram(const std::string& program, const std::string& candidate, const SwapOps& ops) {
  using namespace std::chrono_literals;
  const std::string old = program + ".old";
  // A leftover from an earlier update would stand in the way of the rename below.
  ops.remove(old);
  // Windows lets a running program be renamed but not overwritten, hence the detour through
  // ".old". A failure here has changed nothing yet.
  if (std::string err = ops.rename(program, old); !err.empty()) return "替换程序失败: " + err;
  // From here until the next rename there is no program at its path: a
  // scanner or indexer holding the candidate for a moment must not leave it so.
  std::string err;
  // Five tries with a pause before all but the first: 4 x 200 ms = 800 ms. With the rollback loop
  // below, the pauses add up to 1.6 s at worst.
  for (int i = 0; i < 5; ++i) {
    if (i) ops.sleep(200ms);
    if ((err = ops.rename(candidate, program)).empty()) return {};
  }
  for (int i = 0; i < 5; ++i) {
    if (i) ops.sleep(200ms);
    // A file standing at the program's path ends the rollback even if the rename reported an
    // error, since the path is then not empty. `err` still holds the last failure of the forward
    // rename, the cause worth reporting.
    if (ops.rename(old, program).empty() || ops.exists(program)) return "替换程序失败: " + err;
  }
  logLine("update: swap failed and the old program could not be put back; it is at %s", old.c_str());
  return "替换程序失败，且未能恢复原程序（原程序现为 " + old + "，请手动改回原名）: " + err;
}

std::string applyUpdate(const std::string& source, const std::string& sha256, bool required, std::string& version,
                        const std::function<std::string()>& admit, const std::function<void()>& applied) {
  version.clear();
  if (source.empty()) return "未提供升级包地址";
  if (isPlainHttp(source)) return kHttpsOnly;
  // Constructed unlocked, so that try_lock_for does the waiting. The lock is then held until the
  // function returns.
  std::unique_lock<std::timed_mutex> lock(gApplyLock, std::defer_lock);
  if (!lock.try_lock_for(kApplyWait)) return "另一个升级正在进行，请稍后再试";
  // Asked before the download, so a refused apply transfers nothing.
  if (admit) {
    if (std::string err = admit(); !err.empty()) return err;
  }

  const std::string program = app::paths().exePath;
  // Beside the program, so that the final rename stays within one folder and needs no copy between
  // volumes.
  const std::string candidate = program + ".new";
  // Removes the candidate on each return from here on; after a successful swap the name is already
  // gone. It is declared after the lock and so destroyed before it, which keeps the removal from
  // hitting the file of the next apply.
  struct Cleanup {
    std::string path;
    ~Cleanup() { fsx::removeFile(path); }
  } cleanup{candidate};

  std::string bytes;
  if (isHttpSource(source)) {
    if (std::string err = fetch(source, kProgramMax, bytes); !err.empty()) return "获取升级包失败: " + err;
  } else if (!fsx::readFile(source, bytes, kProgramMax)) {
    return std::string("获取升级包失败: ") + (fsx::exists(source) ? "cannot read " : "no such file: ") + source;
  }
  // Before anything lands beside the program: the checks need only the bytes.
  if (!bytes.starts_with(programMagic())) return "升级包不是有效的 Windows 程序";
  // With `required` an empty checksum is a refusal. Without it, a blank checksum skips the
  // comparison and a given one must still match.
  if (required || !text::trimSpace(sha256).empty()) {
    std::string err;
    std::string sum = digest::sha256Hex(bytes, err);
    // An empty sum means that hashing failed, and it counts as a mismatch.
    if (sum.empty() || text::trimSpace(sha256).empty() || sum != lowerTrim(sha256)) {
      logLine("update: refused %s, checksum %s", source.c_str(), sum.c_str());
      return "升级包 SHA-256 校验失败，已拒绝安装";
    }
  }
  // Written through to the disk before it is run or swapped in.
  if (std::string err = fsx::writeAtomic(candidate, bytes); !err.empty()) return "获取升级包失败: " + err;
  // Up to 256 MiB may be held here; clear() alone would keep the capacity through the trial run.
  bytes.clear();
  bytes.shrink_to_fit();
  markProgram(candidate);

  std::string output;
  if (std::string err = proc::runHidden(candidate, {"--probe"}, kTrialMs, output, kTrialOutputMax); !err.empty()) {
    logLine("update: trial run of %s failed: %s", source.c_str(), err.c_str());
    return "升级包试运行失败，已拒绝安装";
  }
  nlohmann::json id = nlohmann::json::parse(text::trimSpace(output), nullptr, false);
  // The order of the tests matters: operator[] would insert a missing key, and get<std::string>()
  // throws on another type.
  if (!id.is_object() || !id.contains("app") || !id["app"].is_string() || id["app"].get<std::string>() != app::kAppId ||
      !id.contains("version") || !id["version"].is_string())
    return "升级包不是 Corvalin 程序，已拒绝安装";
  // The version reported to the caller is the one the new program states about itself, not the
  // manifest's.
  std::string newVersion = id["version"].get<std::string>();

  if (std::string err = swapProgram(program, candidate, realSwapOps()); !err.empty()) return err;
  logLine("update: %s replaced by version %s from %s", program.c_str(), newVersion.c_str(), source.c_str());
  if (applied) applied();
  version = newVersion;
  return {};
}

void apiUpdateCheck(const http::Request& req, http::Response& res) {
  // A "url" in the query takes precedence over the configured source.
  std::string source = url::queryValue(req.query, "url");
  if (source.empty()) source = config::snapshot().updateUrl;
  if (source.empty()) return routes::apiErr(res, kNoUpdateSource);
  CheckAnswer a;
  if (std::string err = checkUpdate(source, a); !err.empty()) return routes::apiErr(res, err);
  routes::writeJSON(res, 200,
                    nlohmann::json{{"current", a.current},
                                   {"latest", a.latest},
                                   {"newer", a.newer},
                                   {"notes", a.notes},
                                   {"url", a.url},
                                   {"sha256", a.sha256}});
}

void apiUpdateApply(const http::Request& req, http::Response& res) {
  nlohmann::json j;
  std::string err;
  if (!routes::decodeObject(req.body, "apply", j, err)) return routes::apiErr(res, err);
  std::string address, path, sha256;
  if (!routes::stringMember(j, "url", address, err) || !routes::stringMember(j, "path", path, err) ||
      !routes::stringMember(j, "sha256", sha256, err))
    return routes::apiErr(res, err);
  // "path" serves as the address only when "url" is empty.
  if (address.empty()) address = path;
  if (address.empty()) return routes::apiErr(res, "未提供升级包地址");
  if (isPlainHttp(address)) return routes::apiErr(res, kHttpsOnly);
  // Only what the host itself read from its source is ever run; judged once
  // this apply holds the lock, so an apply that waited for another sees what
  // that one left (a program applied once is not applied again).
  auto admit = [&]() -> std::string {
    // Copied out, so that the signature check below runs without holding gCheckedLock.
    Checked checked;
    {
      std::lock_guard<std::mutex> g(gCheckedLock);
      checked = gChecked;
    }
    if (!checked.set || checked.url != address || checked.sha256 != sha256) return kCheckFirst;
    // Checked again with the current key: one configured or changed since the check applies to
    // this update too.
    return checkSignature(config::snapshot().updateKey, checked.manifest);
  };
  auto applied = [] {
    std::lock_guard<std::mutex> g(gCheckedLock);
    gChecked = Checked{};
  };
  std::string version;
  if (err = applyUpdate(address, sha256, true, version, admit, applied); !err.empty()) return routes::apiErr(res, err);
  routes::writeJSON(res, 200, nlohmann::json{{"ok", true}, {"version", version}});
  const std::string exe = app::paths().exePath;
  // Put off until the reply has been sent, since the relaunch ends in the host's stop signal. The
  // path is captured by value because the lambdas outlive this call.
  res.afterSend = [exe] { guard::go("relaunch", [exe] { relaunch(exe); }); };
}

void setRelaunchArgs(std::vector<std::string> args) {
  std::lock_guard<std::mutex> g(gRelaunchLock);
  gRelaunchArgs = std::move(args);
}

void relaunch(const std::string& path) {
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  std::vector<std::string> args;
  {
    std::lock_guard<std::mutex> g(gRelaunchLock);
    args = gRelaunchArgs;
  }
  std::string err;
  stop::announceLeaving();
  if (!proc::startDetached(path, args, err)) logLine("relaunch %s: %s", path.c_str(), err.c_str());
  stop::requestStop();
}

}  // namespace setup
