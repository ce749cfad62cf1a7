/*
 * Implements the fsx calls with POSIX system calls. Functions that return text give an empty
 * string on success and otherwise the operation, the path and the system's message; the bool ones
 * give no reason. appendFile and writeAtomic share writeAll, which deals with interrupted and
 * partial writes.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "host/fs.h"

namespace fsx {

char sep() { return '/'; }

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link with a missing target still exists here; isDir follows
  // it.
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string mkdirAll(const std::string& path) {
  if (path.empty() || isDir(path)) return {};
  std::string parent = dirName(path);
  // Recursion ends at the first existing folder, at "." or at "/".
  if (parent != path && parent != "." && parent != "/") {
    std::string err = mkdirAll(parent);
    if (!err.empty()) return err;
  }
  // EEXIST is accepted because another process may have made the folder since the first test; the
  // isDir below then rules out a file of that name.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return "mkdir " + path + ": " + std::strerror(errno);
  if (!isDir(path)) return "mkdir " + path + ": not a directory";
  return {};
}

bool createNew(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string removeFile(const std::string& path, bool* missing) {
  if (missing) *missing = false;
  if (::unlink(path.c_str()) == 0) return {};
  if (errno == ENOENT) {
    if (missing) *missing = true;
    return {};
  }
  return "remove " + path + ": " + std::strerror(errno);
}

static bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the data; the loop goes on with the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (low(a[i]) != low(b[i])) return false;
  return true;
}

bool appendFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data);
  // close comes first in the condition so that it runs even after a failed write.
  return ::close(fd) == 0 && ok;
}

bool readFile(const std::string& path, std::string& out, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      // Zero is the end of the file, a negative count a read error; `out` then holds what was read
      // so far.
      return n == 0;
    }
    size_t take = std::min(static_cast<size_t>(n), limit - out.size());
    // Caps the last piece at the limit: with limit 100000 the second full block adds 34464 bytes.
    // Reaching the limit returns true, even if the file goes on.
    out.append(buf, take);
    if (out.size() >= limit) {
      ::close(fd);
      return true;
    }
  }
}

std::string writeAtomic(const std::string& path, std::string_view data) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // Same folder, hence same file system, which rename needs to replace the target in one step.
  std::string tmp = path + ".tmp" + std::to_string(rng() % 1000000000);
  // O_EXCL makes a name already in use fail instead of being overwritten. The rename carries mode
  // 0600 over to the target.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "create " + tmp + ": " + std::strerror(errno);
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
  // Saved now because close and unlink may change errno.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return "write " + tmp + ": " + std::strerror(err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
    return "rename " + tmp + ": " + std::strerror(err);
  }
  return {};
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string exePath() {
  std::string buf(4096, '\0');
  // readlink adds no terminator; its count sets the length.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

}  // namespace fsx

namespace fsx {
std::filesystem::path nativePath(const std::string& utf8) { return std::filesystem::path(utf8); }
}  // namespace fsx
