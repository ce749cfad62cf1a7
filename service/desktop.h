#pragma once
#include <string>

#include "service/http.h"

// The desktop actions the page may ask for: an address opened in the
// default browser, the executable shown in the file manager.
namespace shell {

void apiOpen(const http::Request& req, http::Response& res);
void apiReveal(const http::Request& req, http::Response& res);

// An http(s) address of at most 2048 bytes without blanks or control breaks,
// trimmed; empty when refused.
std::string acceptedAddress(const std::string& url);

// Opens an address in the user's default browser; empty on success.
std::string openInDefaultBrowser(const std::string& url);
// Shows the executable in the file manager; empty on success.
std::string revealFile(const std::string& path);

}  // namespace shell
