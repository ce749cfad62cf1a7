/*
 * Parses JSON text in two ways and picks values out of URL query strings. decodeJSON builds a
 * document through DomSax; rawMembers first runs the whole text through CheckSax, then walks it by
 * index with the skip functions and cuts out each value as written. The skip functions test no
 * syntax, so they rely on that check having passed.
 */
#include "backup/jsonbody.h"

namespace backup {

namespace {

using json = nlohmann::json;

std::string cleanWhat(const char* what) {
  std::string s = what;
  // "[json.exception.parse_error.101] parse error at ..." reads better without the tag.
  if (!s.empty() && s[0] == '[') {
    size_t end = s.find("] ");
    if (end != std::string::npos) s.erase(0, end + 2);
  }
  return s;
}

// Builds the document like the library's own parser, but keeps the message
// of a failure instead of throwing it.
struct DomSax : nlohmann::detail::json_sax_dom_parser<json> {
  std::string error;
  explicit DomSax(json& j) : json_sax_dom_parser<json>(j, false) {}
  // Hides the base class's parse_error. sax_parse is a template over the handler type, so it finds
  // this one without a virtual call; returning false ends the parse.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = cleanWhat(ex.what());
    return false;
  }
};

// Checks the syntax only.
struct CheckSax : nlohmann::json_sax<json> {
  std::string error;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = cleanWhat(ex.what());
    return false;
  }
};

bool isWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skipWs(std::string_view t, size_t i) {
  while (i < t.size() && isWs(t[i])) ++i;
  return i;
}

// `i` at an opening quote of valid JSON; returns the index after the closing one.
size_t skipString(std::string_view t, size_t i) {
  // Past the opening quote, a backslash skips two characters: in "a\"b" the quote at index 3 is
  // stepped over, the one at 5 ends the loop and the result is 6.
  ++i;
  while (i < t.size() && t[i] != '"') i += t[i] == '\\' ? 2 : 1;
  return i + 1;
}

// Returns the index just after the value starting at i. Strings are jumped over whole, so a
// bracket inside one does not change the depth: in {"a":[1,"]"]} the value starts at 5 and the
// result is 12. Numbers and literals end at whitespace, a comma or a closing bracket.
size_t skipValue(std::string_view t, size_t i) {
  if (i >= t.size()) return i;
  if (t[i] == '"') return skipString(t, i);
  if (t[i] == '{' || t[i] == '[') {
    int depth = 0;
    while (i < t.size()) {
      char c = t[i];
      if (c == '"') {
        i = skipString(t, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < t.size() && !isWs(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']') ++i;
  return i;
}

int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns + into a space and %XX into one byte: a%2Fb+c gives a/b c, as 2 * 16 + 15 = 47. A %
// without two hex digits after it stays as it is.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexVal(s[i + 1]) >= 0 && hexVal(s[i + 2]) >= 0) {
      out += static_cast<char>(hexVal(s[i + 1]) * 16 + hexVal(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string decodeJSON(std::string_view text, json& out) {
  out = json();
  DomSax sax(out);
  if (!json::sax_parse(text, &sax) || !sax.error.empty()) {
    out = json();
    return sax.error.empty() ? "invalid JSON" : sax.error;
  }
  return {};
}

// The values in out are views into text, so text must outlive them. Repeated keys stay separate
// entries, in the order written.
std::string rawMembers(std::string_view text, std::vector<RawMember>& out) {
  out.clear();
  CheckSax check;
  if (!json::sax_parse(text, &check) || !check.error.empty()) return check.error.empty() ? "invalid JSON" : check.error;
  size_t i = skipWs(text, 0);
  if (i >= text.size() || text[i] != '{') return "request body must be a JSON object";
  i = skipWs(text, i + 1);
  while (i < text.size() && text[i] != '}') {
    size_t keyEnd = skipString(text, i);
    // Parsing the key on its own, quotes included, decodes its escapes.
    json key = json::parse(text.substr(i, keyEnd - i), nullptr, false);
    i = skipWs(text, keyEnd) + 1;  // past ':'
    i = skipWs(text, i);
    size_t valueEnd = skipValue(text, i);
    out.push_back({key.is_string() ? key.get<std::string>() : std::string(), text.substr(i, valueEnd - i)});
    i = skipWs(text, valueEnd);
    if (i < text.size() && text[i] == ',') i = skipWs(text, i + 1);
  }
  return {};
}

// The first matching key wins, compared after decoding. A missing key, b= and a bare b all give an
// empty string, so the caller can't tell them apart.
std::string queryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    size_t eq = pair.find('=');
    std::string k = unescape(pair.substr(0, eq));
    if (k != key) continue;
    return eq == std::string_view::npos ? std::string() : unescape(pair.substr(eq + 1));
  }
  return {};
}

}  // namespace backup
