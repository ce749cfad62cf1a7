#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/http.h"

// Updating this program from a source an administrator publishes: a
// version.json on an https server or a folder or share, naming the new
// program, its SHA-256 and, where a publisher key is configured, a signature.
namespace setup {

inline constexpr const char* kNoUpdateSource = "尚未配置更新源，请先填写内网 version.json 地址或共享目录路径";
inline constexpr const char* kHttpsOnly = "更新源必须使用 https:// 地址或共享目录路径";
inline constexpr const char* kCheckFirst = "请先检查更新";
inline constexpr const char* kBadSignature = "升级包签名无效";

struct Manifest {
  std::string name, version, url, sha256, notes, sig;
};

// An address for the HTTP client: begins with exactly "http://" or "https://".
bool isHttpSource(std::string_view source);
// A network source must be encrypted: plain "http://" is refused.
bool isPlainHttp(std::string_view source);

// Negative, 0 or positive. Dotted parts compared as signed decimal numbers of
// any length; a part that is not a number, or is missing, counts as 0.
int cmpVer(std::string_view a, std::string_view b);

// Where a manifest's `url` leads: an address or absolute path as it is; next
// to a file manifest, joined with its folder and cleaned; next to an address,
// resolved by RFC 3986. `windows` picks the path rules (drive letters, shares).
std::string resolveRefFor(const std::string& base, const std::string& ref, bool windows);
std::string resolveRef(const std::string& base, const std::string& ref);

// version.json's bytes into a manifest: a leading byte order mark skipped,
// unknown members ignored, `url` "Corvalin.exe" when missing or empty.
std::string parseManifest(std::string_view bytes, Manifest& out);
// Fetched (https) or read (a file), then parsed; the error is the user's message.
std::string readManifest(const std::string& source, Manifest& out);

// The text a publisher signs: "deskloom\n<version>\n<sha256 in lower case>\n".
std::string signedText(const Manifest& m);
// Empty when `m` may be used under `key` (base64 P-256 public key; empty:
// no signature is asked for), else kBadSignature.
std::string checkSignature(const std::string& key, const Manifest& m);

struct CheckAnswer {
  std::string current, latest, notes, url, sha256;
  bool newer = false;
};
// Reads the source and remembers the program it names as the only one a
// later apply may take.
std::string checkUpdate(const std::string& source, CheckAnswer& out);

// The file operations of the swap, so its retries and rollback can be tested.
struct SwapOps {
  std::function<std::string(const std::string& from, const std::string& to)> rename;
  std::function<bool(const std::string& path)> exists;
  std::function<void(const std::string& path)> remove;
  std::function<void(std::chrono::milliseconds)> sleep;
};
SwapOps realSwapOps();
// `program` to program + ".old", then `candidate` to `program` (retried
// briefly); on failure the old program goes back (retried too). Empty on
// success; when even that fails the message names where the old program is.
std::string swapProgram(const std::string& program, const std::string& candidate, const SwapOps& ops);

// Fetches or copies `source` to the program's ".new", refuses it unless it is
// a program for this platform, matches `sha256` (when `required` or given),
// runs with "--probe" within 10 s and answers as this application; then
// swaps it in. The new version in `version`. Applies wait for each other;
// `admit`, where given, runs once this one holds the lock and may still
// refuse, and `applied` runs after a swap, still under the lock.
std::string applyUpdate(const std::string& source, const std::string& sha256, bool required, std::string& version,
                        const std::function<std::string()>& admit = {}, const std::function<void()>& applied = {});

// GET /api/update/check?url=... and POST /api/update/apply {url, sha256}.
void apiUpdateCheck(const http::Request& req, http::Response& res);
void apiUpdateApply(const http::Request& req, http::Response& res);

// The arguments the host restarts itself with after an update (handed in
// before serving starts: a host run without a window comes back without one).
void setRelaunchArgs(std::vector<std::string> args);
// Waits 150 ms, starts `path`, then raises the stop signal.
void relaunch(const std::string& path);

}  // namespace setup
