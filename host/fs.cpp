/*
 * Holds the path and tree operations that both platforms share. join, dirName, baseName and clean
 * work on the text alone and never touch the disk; they accept '/' as well as the platform's
 * separator. The tree functions go through std::filesystem with error codes instead of exceptions
 * for its file operations, and convert each path with nativePath first.
 */
#include "host/fs.h"

#include <system_error>
#include <vector>

namespace fsx {

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // An empty dir adds no separator, so the result stays relative instead of pointing at the root.
  if (!out.empty() && out.back() != '/' && out.back() != sep()) out += sep();
  out += name;
  return out;
}

static bool isSep(char c) { return c == '/' || c == sep(); }

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".". A trailing separator counts as an
// empty last element, so "a/b/" gives "a/b", while baseName skips it and gives "b".
std::string dirName(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !isSep(path[i - 1])) --i;
  if (i == 0) return ".";
  size_t end = i - 1;
  while (end > 0 && isSep(path[end - 1])) --end;
  if (end == 0) return std::string(1, path[0]);
  // "C:\x" keeps its drive root.
  if (end == 2 && path[1] == ':') return std::string(path.substr(0, 3));
  return std::string(path.substr(0, end));
}

std::string baseName(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && isSep(path[i - 1])) --i;
  size_t j = i;
  while (j > 0 && !isSep(path[j - 1])) --j;
  return std::string(path.substr(j, i - j));
}

// Resolves the elements as text, without following links: "a/./b/../c" becomes "a/c", and "a/.."
// becomes ".".
std::string clean(std::string_view path) {
  if (path.empty()) return ".";
  std::string prefix;
  size_t pos = 0;
  if (path.size() >= 2 && path[1] == ':') {  // drive letter
    prefix = std::string(path.substr(0, 2));
    pos = 2;
  } else if (path.size() >= 2 && isSep(path[0]) && isSep(path[1]) && sep() == '\\') {
    prefix = "\\\\";  // UNC share
    pos = 2;
  }
  bool rooted = pos < path.size() && isSep(path[pos]);
  std::vector<std::string_view> parts;
  while (pos < path.size()) {
    while (pos < path.size() && isSep(path[pos])) ++pos;
    size_t start = pos;
    while (pos < path.size() && !isSep(path[pos])) ++pos;
    std::string_view el = path.substr(start, pos - start);
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      // A ".." cancels the element before it, unless that is itself a kept "..": "../../a" stays
      // whole.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      // Nothing lies above a root, so "/../a" becomes "/a".
      if (rooted) continue;
    }
    parts.push_back(el);
  }
  std::string out = prefix;
  // The share prefix already brings its own separators.
  if (rooted && prefix != "\\\\") out += sep();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep();
    out += parts[i];
  }
  if (out.empty()) return ".";
  return out;
}

namespace stdfs = std::filesystem;

static std::string failure(const char* op, const std::string& path, const std::error_code& ec) {
  return std::string(op) + " " + path + ": " + ec.message();
}

std::string rename(const std::string& from, const std::string& to) {
  std::error_code ec;
  stdfs::rename(nativePath(from), nativePath(to), ec);
  return ec ? failure("rename", from, ec) : std::string();
}

// `label` is the path named in the error text; for a file inside a tree that is the tree's root.
static std::string copyOne(const stdfs::path& src, const stdfs::path& dst, const std::string& label) {
  std::error_code ec;
  stdfs::create_directories(dst.parent_path(), ec);
  if (!ec) stdfs::copy_file(src, dst, stdfs::copy_options::overwrite_existing, ec);
  return ec ? failure("copy", label, ec) : std::string();
}

std::string copyTree(const std::string& from, const std::string& to) {
  stdfs::path src = nativePath(from), dst = nativePath(to);
  std::error_code ec;
  // A missing source also lands here, and copy_file then supplies the error.
  if (!stdfs::is_directory(src, ec)) return copyOne(src, dst, from);
  stdfs::create_directories(dst, ec);
  if (ec) return failure("mkdir", to, ec);
  stdfs::recursive_directory_iterator it(src, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    stdfs::path target = dst / it->path().lexically_relative(src);
    std::error_code kind;
    // The type test has its own error code: an entry whose type cannot be read is skipped and does
    // not end the walk. Entries that are neither folder nor regular file are passed over too.
    if (it->is_directory(kind)) {
      stdfs::create_directories(target, ec);
      if (ec) return failure("mkdir", to, ec);
    } else if (it->is_regular_file(kind)) {
      if (std::string err = copyOne(it->path(), target, from); !err.empty()) return err;
    }
  }
  return ec ? failure("walk", from, ec) : std::string();
}

void removeTree(const std::string& path) {
  std::error_code ec;
  stdfs::remove_all(nativePath(path), ec);
}

bool removeEmptyDir(const std::string& path) {
  std::error_code ec;
  // stdfs::remove would delete a plain file as well, so the folder test comes first; on a folder
  // with content it fails.
  return stdfs::is_directory(nativePath(path), ec) && stdfs::remove(nativePath(path), ec);
}


std::vector<std::string> removeWriteLeftovers(const std::string& dir, const std::function<bool(std::string_view)>& ours) {
  std::vector<std::string> removed;
  std::error_code ec;
  for (stdfs::directory_iterator it(nativePath(dir), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::u8string raw = it->path().filename().u8string();
    std::string name(raw.begin(), raw.end());
    // The last ".tmp" counts: "config.json.tmp48213" is offered to `ours` as "config.json".
    size_t dot = name.rfind(".tmp");
    if (dot == std::string::npos || dot == 0 || dot + 4 == name.size()) continue;
    // writeAtomic draws its suffix below 1000000000, so it has at most nine digits.
    bool digits = name.size() - dot - 4 <= 9;
    for (size_t i = dot + 4; i < name.size() && digits; ++i) digits = name[i] >= '0' && name[i] <= '9';
    if (!digits || !ours(std::string_view(name).substr(0, dot))) continue;
    if (removeFile(join(dir, name)).empty()) removed.push_back(name);
  }
  return removed;
}

}  // namespace fsx
