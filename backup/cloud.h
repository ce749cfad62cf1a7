#pragma once
#include <string>
#include <string_view>

#include "net/webclient.h"
#include "host/config.h"

// The one cloud copy, latest.json in the user's web folder.
namespace backup {

inline constexpr const char* kNoCloudUrl = "未配置云空间地址";
inline constexpr const char* kBadScheme = "云空间地址须为 http(s):// 开头";
inline constexpr const char* kSynced = "同步成功";
inline constexpr const char* kNoCloudCopy = "云端尚无备份，请先「立即备份」";
inline constexpr size_t kDrain = 4096;
inline constexpr size_t kMaxFetch = 8 << 20;
inline constexpr int kCloudTimeoutMs = 20000;

// `cloudUrl` trimmed of white space, then of every trailing "/".
std::string cloudBase(std::string_view cloudUrl);
std::string cloudURL();

// "Basic " and the Base64 form of user:password.
std::string basicAuth(std::string_view user, std::string_view pass);

// One request to the cloud object; `body` null for none. Empty on success.
std::string cloudDo(const std::string& method, const std::string* body, size_t maxBody, webclient::Response& res);

// PUT, then lastCloud under the backup lock.
void cloudUpload(const std::string& bytes);
// GET: the stored bytes (cut at 8 MiB) or an error.
std::string cloudFetch(std::string& bytes);

// Queues an upload behind those already queued; they run one at a time.
void queueUpload(std::string bytes);
// True while queued or running uploads remain (for tests and shutdown).
bool uploadsPending();

}  // namespace backup
