#pragma once
#include <string_view>

namespace page {
// The embedded workbench page (web/src as assembled by web/build.mjs).
std::string_view bytes();
}
