#pragma once
#include <functional>
#include <string>

#include "service/http.h"

// The store's routes: the whole document, a save, and the revision the page
// checks before it trusts its own copy.
namespace store {

// The most a save may carry: a whole document of 64 MiB and more (a
// migration, a replace import) with room to spare.
inline constexpr size_t kSaveLimit = 192 * 1024 * 1024;

// Names the newest local snapshot, for a user whose data.db was set aside.
void setNewestSnapshot(std::function<std::string()> newest);

void apiStore(const http::Request& req, http::Response& res);
void apiStoreRev(const http::Request& req, http::Response& res);

}  // namespace store
