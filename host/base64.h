#pragma once
#include <string>
#include <string_view>

namespace b64 {
std::string encode(std::string_view bytes);
// False on any character outside the standard alphabet or bad padding.
bool decode(std::string_view text, std::string& out);
}  // namespace b64
