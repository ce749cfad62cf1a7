#pragma once
#include <string>
#include <string_view>

namespace text {

// s without white space at either end: ASCII's, and the Unicode spaces a
// pasted address or name may carry (no-break, ideographic, en and em spaces,
// line and paragraph separators). s is UTF-8.
std::string_view trimSpace(std::string_view s);

// ASCII letters in lower case; every other byte as it is.
std::string lower(std::string_view s);

}  // namespace text
