#pragma once
#include "service/http.h"

// The six backup routes of the local service.
namespace backup {

// The limits count bytes of the request body; the handlers drop whatever lies beyond them before
// decoding.
inline constexpr size_t kConfigLimit = 65536;
inline constexpr size_t kPushLimit = 8392704;  // 8 MiB + 4 KiB
inline constexpr size_t kDeleteLimit = 4096;

void apiBackupState(const http::Request& req, http::Response& res);
void apiBackupConfig(const http::Request& req, http::Response& res);
void apiBackupPush(const http::Request& req, http::Response& res);
void apiBackupPull(const http::Request& req, http::Response& res);
void apiBackupDelete(const http::Request& req, http::Response& res);
void apiBackupTest(const http::Request& req, http::Response& res);
// Where the cloud copy came from: computer, version, time (ms).
void apiBackupOrigin(const http::Request& req, http::Response& res);

}  // namespace backup
