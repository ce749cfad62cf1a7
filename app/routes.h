#pragma once
#include "service/http.h"
#include "service/routes.h"

namespace app {

// Every route of the local service, in one table.
routes::Table routeTable();

// What the page learns about its host, and the settings it may change: both
// read across every part of the host, so they live here on top.
void apiHost(const http::Request& req, http::Response& res);
void apiConfig(const http::Request& req, http::Response& res);

}  // namespace app
