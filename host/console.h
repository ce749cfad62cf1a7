#pragma once
#include <string_view>

// Result lines for a caller that captures our output (a GUI executable has no
// console of its own). Each call writes the text and a line feed.
namespace console {
void out(std::string_view line);
void err(std::string_view line);
}  // namespace console
