#pragma once
#include <string_view>

namespace page {
// The embedded workbench page (web/src as assembled by web/build.mjs).
std::string_view bytes();
// The same bytes gzip-compressed, for a browser that accepts gzip.
std::string_view gzipped();
}
