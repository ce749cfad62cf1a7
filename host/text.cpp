#include "host/text.h"

namespace text {

namespace {

// Length of the white-space character that starts s, or 0.
size_t leadingSpace(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  unsigned c = b(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;     // U+1680
  if (c == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF) && b(2) >= 0x80)
    return 3;                                                   // U+2000–200A, U+2028, U+2029, U+202F
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;     // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;     // U+3000
  return 0;
}

// Length of the white-space character that ends s, or 0.
size_t trailingSpace(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n)
    if (leadingSpace(s.substr(s.size() - n)) == n) return n;
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (size_t n = leadingSpace(s)) s.remove_prefix(n);
  while (size_t n = trailingSpace(s)) s.remove_suffix(n);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace text
