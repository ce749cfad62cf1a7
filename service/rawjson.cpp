/*
 * Checks JSON text in one forward scan and cuts out the values directly inside its outermost
 * container, without building a document. rawMembers and rawElements each clear the caller's list,
 * run a Scanner over the text and return an empty string on success or the reason for failure. The
 * scanner alternates between reading a value and closing containers, passing one index by
 * reference through its helpers. Values are views into the caller's text, which has to outlive
 * them; member names are copies.
 */
#include "service/rawjson.h"

namespace rawjson {

namespace {

using json = nlohmann::json;

bool isWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skipWs(std::string_view t, size_t i) {
  while (i < t.size() && isWs(t[i])) ++i;
  return i;
}

int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pass over a whole text: strict JSON syntax (RFC 8259, UTF-8 checked),
// without building anything, noting the members of a top-level object. Far
// faster than a general parser on the multi-megabyte documents pushed here.
class Scanner {
 public:
  // The lists are borrowed and either may be null, which turns off the noting but not the syntax
  // check.
  Scanner(std::string_view t, std::vector<RawMember>* members, std::vector<std::string_view>* elements = nullptr)
      : t_(t), members_(members), elements_(elements) {}
  std::string error;
  bool topObject = false;

  bool run() {
    std::vector<char> stack;  // '{' or '[' per open container; no recursion
    size_t i = skipWs(t_, 0);
    // Decided before the first name is read, because key notes members only while this is set.
    if (i < t_.size() && t_[i] == '{') topObject = true;
    size_t valueStart = 0;
    bool open1 = false;  // a value of the top-level container has begun and not yet been noted
    for (;;) {
      // A value at i.
      if (i >= t_.size()) return fail(i, "unexpected end of input");
      char c = t_[i];
      // Depth 1 means the value sits directly in the outermost container. Deeper values leave
      // valueStart alone: in {"a": [1, 2]} it stays 6, the index of the inner bracket, while 1 and
      // 2 are read.
      if (stack.size() == 1) {
        valueStart = i;
        open1 = true;
      }
      if (c == '{' || c == '[') {
        stack.push_back(c);
        i = skipWs(t_, i + 1);
        if (i < t_.size() && t_[i] == (c == '{' ? '}' : ']')) {
          stack.pop_back();
          ++i;
        } else if (c == '{') {
          if (!key(i, stack.size())) return false;
          continue;
        } else {
          continue;
        }
      } else if (c == '"') {
        if (!string(i)) return false;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        if (!number(i)) return false;
      } else if (!literal(i, "true") && !literal(i, "false") && !literal(i, "null")) {
        return fail(i, "invalid value");
      }
      // After a value: close containers or go on to the next element.
      for (;;) {
        // Reached after a scalar and again after a container closes; open1 makes sure a value is
        // noted once. This runs before whitespace is skipped, so the view ends with the value: 6
        // bytes from index 6 for {"a": [1, 2]}.
        if (stack.size() == 1 && open1) {
          open1 = false;
          std::string_view v = t_.substr(valueStart, i - valueStart);
          // key has already pushed this member with an empty value, so the last entry is the one
          // to fill.
          if (stack[0] == '{' && members_ && !members_->empty()) members_->back().value = v;
          if (stack[0] == '[' && elements_) elements_->push_back(v);
        }
        i = skipWs(t_, i);
        if (stack.empty()) {
          if (i != t_.size()) return fail(i, "text after the end of the value");
          return true;
        }
        if (i >= t_.size()) return fail(i, "unexpected end of input");
        char open = stack.back();
        if (t_[i] == ',') {
          // Another element is now due, so a trailing comma fails: in an object key finds no
          // quote, in an array the value check rejects the bracket.
          i = skipWs(t_, i + 1);
          if (open == '{' && !key(i, stack.size())) return false;
          break;
        }
        if (t_[i] != (open == '{' ? '}' : ']')) return fail(i, open == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
        stack.pop_back();
        ++i;
      }
    }
  }

 private:
  std::string_view t_;
  std::vector<RawMember>* members_;
  std::vector<std::string_view>* elements_;

  bool fail(size_t at, const char* what) {
    error = "parse error at byte " + std::to_string(at) + ": " + what;
    return false;
  }

  // A member name and its colon; leaves i at the value.
  bool key(size_t& i, size_t depth) {
    if (i >= t_.size() || t_[i] != '"') return fail(i, "expected a member name");
    size_t start = i;
    if (!string(i)) return false;
    // Names in nested objects are checked but not noted. Duplicate names stay separate entries, in
    // text order.
    if (depth == 1 && topObject && members_) {
      std::string_view raw = t_.substr(start + 1, i - start - 2);
      std::string name;
      if (raw.find('\\') == std::string_view::npos) {
        name = std::string(raw);
      } else {
        // Exceptions are off here. A name the library rejects, such as one with a lone surrogate,
        // gets an empty key; the entry is still pushed so that its value has a place to go.
        json k = json::parse(t_.substr(start, i - start), nullptr, false);
        if (k.is_string()) name = k.get<std::string>();
      }
      members_->push_back({std::move(name), {}});
    }
    i = skipWs(t_, i);
    if (i >= t_.size() || t_[i] != ':') return fail(i, "expected ':'");
    i = skipWs(t_, i + 1);
    return true;
  }

  // Moves i only on a match, so run can try the three words in turn; in truex the x is left for
  // run to reject.
  bool literal(size_t& i, std::string_view word) {
    if (t_.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  }

  bool number(size_t& i) {
    auto digit = [&](size_t k) { return k < t_.size() && t_[k] >= '0' && t_[k] <= '9'; };
    if (t_[i] == '-') ++i;
    if (!digit(i)) return fail(i, "invalid number");
    // A leading zero stands alone: 012 ends after the 0 and run then fails on the 1.
    if (t_[i] == '0') ++i;
    else while (digit(i)) ++i;
    if (i < t_.size() && t_[i] == '.') {
      if (!digit(++i)) return fail(i, "invalid number");
      while (digit(i)) ++i;
    }
    if (i < t_.size() && (t_[i] == 'e' || t_[i] == 'E')) {
      ++i;
      if (i < t_.size() && (t_[i] == '+' || t_[i] == '-')) ++i;
      if (!digit(i)) return fail(i, "invalid number");
      while (digit(i)) ++i;
    }
    return true;
  }

  int hex4(size_t k) {
    if (k + 4 > t_.size()) return -1;
    int v = 0;
    for (size_t j = k; j < k + 4; ++j) {
      int d = hexVal(t_[j]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  // i at the opening quote; leaves i after the closing one.
  bool string(size_t& i) {
    const auto* p = reinterpret_cast<const unsigned char*>(t_.data());
    size_t n = t_.size();
    ++i;
    for (;;) {
      while (i < n && p[i] >= 0x20 && p[i] < 0x80 && p[i] != '"' && p[i] != '\\') ++i;
      if (i >= n) return fail(i, "unterminated string");
      unsigned char c = p[i];
      if (c == '"') {
        ++i;
        return true;
      }
      if (c < 0x20) return fail(i, "control character in string");
      if (c == '\\') {
        if (i + 1 >= n) return fail(i, "unterminated string");
        char e = t_[i + 1];
        if (e == 'u') {
          int u = hex4(i + 2);
          if (u < 0) return fail(i, "invalid \\u escape");
          // A lone surrogate is valid JSON and is what the page's serialiser
          // writes for an emoji cut in half; the bytes are kept as sent.
          i += 6;
          continue;
        }
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
          return fail(i, "invalid escape");
        i += 2;
        continue;
      }
      // UTF-8: the shortest form only, no surrogates, nothing past U+10FFFF.
      size_t len;
      // These bounds are for the second byte, where the bad ranges show: E0 80 would start an
      // overlong form, ED A0 a surrogate and F4 90 a value past U+10FFFF. Later bytes may use the
      // full 80 to BF.
      unsigned lo = 0x80, hi = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) len = 2;
      else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
      } else {
        return fail(i, "invalid UTF-8");
      }
      // Has to come before the reads below, since the text may end inside a sequence.
      if (i + len > n) return fail(i, "invalid UTF-8");
      if (p[i + 1] < lo || p[i + 1] > hi) return fail(i, "invalid UTF-8");
      for (size_t k = 2; k < len; ++k)
        if (p[i + k] < 0x80 || p[i + k] > 0xBF) return fail(i, "invalid UTF-8");
      i += len;
    }
  }
};

}  // namespace

std::string rawMembers(std::string_view text, std::vector<RawMember>& out) {
  out.clear();
  Scanner sc(text, &out);
  if (!sc.run()) return sc.error;
  if (!sc.topObject) {
    out.clear();
    return "request body must be a JSON object";
  }
  return {};
}

std::string rawElements(std::string_view text, std::vector<std::string_view>& out) {
  out.clear();
  Scanner sc(text, nullptr, &out);
  if (!sc.run()) {
    out.clear();
    return sc.error;
  }
  // The scan accepts any kind of JSON value, so the first byte after whitespace decides whether it
  // was an array.
  size_t i = skipWs(text, 0);
  if (i >= text.size() || text[i] != '[') {
    out.clear();
    return "expected a JSON array";
  }
  return {};
}

}  // namespace rawjson
