#pragma once
#include <string>

// Where the data directory is.
namespace home {

// APPDATA joined with "Deskloom".
std::string legacyHome();
// `folder` when a file can be created there, else the legacy home.
std::string homeFor(const std::string& folder);

}  // namespace home
