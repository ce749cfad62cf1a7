#pragma once
#include <string>

#include "service/http.h"

// What the page learns about its host, and the desktop actions it may ask for.
namespace hostroutes {

void apiHost(const http::Request& req, http::Response& res);
void apiConfig(const http::Request& req, http::Response& res);
void apiOpen(const http::Request& req, http::Response& res);
void apiReveal(const http::Request& req, http::Response& res);
void apiMenu(const http::Request& req, http::Response& res);
void apiFocus(const http::Request& req, http::Response& res);

// An http(s) address of at most 2048 bytes without blanks or control breaks,
// trimmed; empty when refused.
std::string acceptedAddress(const std::string& url);

// Opens an address in the user's default browser; empty on success.
std::string openInDefaultBrowser(const std::string& url);
// Shows the executable in the file manager; empty on success.
std::string revealFile(const std::string& path);

void addRoutes();

}  // namespace hostroutes
