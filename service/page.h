#pragma once
#include <string_view>

namespace page {
// The embedded workbench page (web/index.html as built).
std::string_view bytes();
}
