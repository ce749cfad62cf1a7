#pragma once
#include <optional>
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
// As much as a push may send, so whatever was uploaded comes back whole.
inline constexpr size_t kMaxFetch = 8392704;
inline constexpr const char* kDigestOnly = "云空间只接受 Digest 鉴权，本程序仅支持 Basic 鉴权（HTTP 401）";
inline constexpr const char* kFolderMissing = "连接正常（云端文件夹尚不存在，首次备份时会自动创建）";
inline constexpr int kCloudTimeoutMs = 20000;
inline constexpr const char* kNotACopy = "云端副本已损坏或不是备份文件";
inline constexpr const char* kCutDownload = "云端副本没有下载完整";
inline constexpr const char* kNewerInCloud = "云端有更新的副本（来自另一台电脑或被手动修改）";

// What this computer last knew of the cloud copy, from its own upload or
// restore: the object's address and validators, and the checksum of its
// bytes for servers that give no validators. Kept in cloud-copy.json.
struct CopyMark {
  std::string url, etag, lastModified, sha256;
  bool operator==(const CopyMark&) const = default;
};
CopyMark copyMark();

// Where the cloud copy came from, written beside it (latest.origin.json)
// after each upload.
inline constexpr const char* kOriginName = "latest.origin.json";
inline constexpr const char* kNoOrigin = "云端副本没有来源记录";
struct Origin {
  std::string computer, version;
  int64_t time = 0;  // ms
};
std::string cloudOrigin(Origin& out);
// This computer's name, as the origin record gives it. Platform part.
std::string computerName();
// The verdict on the copy the server holds now, against `mark`: true when
// it is no longer the one we wrote or read (another computer's, or edited).
bool copyChanged(const CopyMark& mark, const webclient::Response& now, const std::string* body);

// `cloudUrl` trimmed of white space, then of every trailing "/".
std::string cloudBase(std::string_view cloudUrl);
std::string cloudURL();

// "Basic " and the Base64 form of user:password.
std::string basicAuth(std::string_view user, std::string_view pass);

// One request to the cloud object; `body` null for none. Empty on success;
// a failure is told in Chinese first, the HTTP layer's detail after it.
std::string cloudDo(const std::string& method, const std::string* body, size_t maxBody, webclient::Response& res);
// The same for any address under the folder (`under` "" is the folder itself, with a "/").
std::string cloudRequest(const std::string& method, const std::string& under, const std::string* body,
                         size_t maxBody, webclient::Response& res, std::vector<webclient::Header> extra = {});
// What an answer's status means when the account is not the cause: a server
// that moved the folder elsewhere (the login stays here) or takes Digest only.
// Empty when neither.
std::string authProblem(const webclient::Response& res);
// Whether the folder is known to be missing (after latest.json was not found).
bool folderMissing();

// End-to-end encryption of the cloud copy (backup/seal.h), off until asked
// for; the passphrase is kept protected like the password, in cloud-key.json.
struct Sealing {
  bool on = false;
  bool hasPassphrase = false;
};
Sealing sealing();
inline constexpr const char* kNeedPassphrase = "开启端到端加密须先设置口令";
// Checks a change first (nothing changes on a refusal, which is returned);
// `passphrase` empty removes it. `refused` tells a refusal from a failure to save.
std::string setSealing(std::optional<bool> on, const std::optional<std::string>& passphrase, bool& refused);

// PUT, then lastCloud under the backup lock. Unless `overwrite`, a copy in
// the cloud that is not the one this computer last wrote or read is kept
// and the upload fails with kNewerInCloud.
void cloudUpload(const std::string& bytes, bool overwrite = false);
// GET: the stored bytes, decrypted when the copy is encrypted (with
// `passphrase` when given, else the saved one), or an error when they are
// not a whole data document.
std::string cloudFetch(std::string& bytes, const std::string* passphrase = nullptr);

// The user name and password written into an address ("https://me:pw@host/")
// taken out of it, percent-decoded; false when it holds none.
bool takeUserInfo(std::string& address, std::string& user, std::string& pass);

// Uploads `bytes` after the upload running now, in place of any document
// still waiting for it: all write the one object, so the newest wins.
void queueUpload(std::string bytes, bool overwrite = false);
// True while queued or running uploads remain (for tests and shutdown).
bool uploadsPending();

}  // namespace backup
