/*
 * Implements the fsx calls with Win32 wide-character functions: UTF-8 paths are widened on the way
 * in, and names from the system come back as UTF-8. File access goes through the local open
 * helper, which sets one sharing mode for all of them. Functions that return text give an empty
 * string on success and otherwise the operation, path and system message.
 */
#include <windows.h>

#include <random>

#include "host/fs.h"
#include "host/win/scoped.h"
#include "host/win/wstr.h"

namespace fsx {

char sep() { return '\\'; }

// Reads the thread's last error, so call it before any other system call can replace that value.
static std::string lastError(const char* op, const std::string& path) {
  return std::string(op) + " " + path + ": " + win::errorText(GetLastError());
}

bool exists(const std::string& path) {
  return GetFileAttributesW(win::wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isDir(const std::string& path) {
  DWORD a = GetFileAttributesW(win::wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string mkdirAll(const std::string& path) {
  if (path.empty() || isDir(path)) return {};
  std::string parent = dirName(path);
  // dirName of a drive root such as "C:\" is that root again, which ends the recursion.
  if (parent != path && parent != ".") {
    std::string err = mkdirAll(parent);
    if (!err.empty()) return err;
  }
  // The folder may have appeared since the first test, so this error is accepted; the isDir below
  // rejects a file of that name.
  if (!CreateDirectoryW(win::wide(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return lastError("mkdir", path);
  if (!isDir(path)) return "mkdir " + path + ": not a directory";
  return {};
}

// Full sharing lets others read, write, rename or delete the file while it is open here.
static win::File open(const std::string& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  return win::File(CreateFileW(win::wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, disposition, flags, nullptr));
}

bool createNew(const std::string& path) { return static_cast<bool>(open(path, GENERIC_WRITE, CREATE_NEW)); }

std::string removeFile(const std::string& path, bool* missing) {
  if (missing) *missing = false;
  if (DeleteFileW(win::wide(path).c_str())) return {};
  DWORD e = GetLastError();
  // A missing parent folder also means the file is not there.
  if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
    if (missing) *missing = true;
    return {};
  }
  return "remove " + path + ": " + win::errorText(e);
}

static bool writeAll(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    // WriteFile takes a 32-bit count, so data goes in pieces of at most 1 GiB.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD n = 0;
    // Zero bytes written counts as failure; otherwise the loop would never end.
    if (!WriteFile(h, data.data(), chunk, &n, nullptr) || n == 0) return false;
    data.remove_prefix(n);
  }
  return true;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  std::wstring wa = win::wide(a), wb = win::wide(b);
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()), TRUE) ==
         CSTR_EQUAL;
}

bool appendFile(const std::string& path, std::string_view data) {
  // With append access alone, without general write access, the system puts each write at the end
  // of the file.
  win::File f = open(path, FILE_APPEND_DATA, OPEN_ALWAYS);
  return f && writeAll(f.get(), data);
}

bool readFile(const std::string& path, std::string& out, size_t limit) {
  win::File f = open(path, GENERIC_READ, OPEN_EXISTING);
  if (!f) return false;
  out.clear();
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f.get(), buf, sizeof buf, &n, nullptr)) return false;
    // A successful read of zero bytes is the end of the file.
    if (n == 0) return true;
    size_t take = std::min<size_t>(n, limit - out.size());
    out.append(buf, take);
    // Stopping at the limit is a success too, even if the file goes on.
    if (out.size() >= limit) return true;
  }
}

std::string writeAtomic(const std::string& path, std::string_view data) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string tmp = path + ".tmp" + std::to_string(rng() % 1000000000);
  {
    // The inner block ends the handle's life before the rename below. CREATE_NEW fails on a name
    // already in use instead of overwriting it.
    win::File f = open(tmp, GENERIC_WRITE, CREATE_NEW);
    if (!f) return lastError("create", tmp);
    if (!writeAll(f.get(), data) || !FlushFileBuffers(f.get())) {
      // The text is built before the cleanup, whose calls may change the last error.
      std::string err = lastError("write", tmp);
      f.reset();
      DeleteFileW(win::wide(tmp).c_str());
      return err;
    }
  }
  // The move replaces an existing target, and write-through makes the call wait until the move is
  // on disk.
  if (!MoveFileExW(win::wide(tmp).c_str(), win::wide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    std::string err = lastError("rename", tmp);
    DeleteFileW(win::wide(tmp).c_str());
    return err;
  }
  return {};
}

std::string env(const char* name) {
  std::wstring wname = win::wide(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  // The first call counts the terminator, the second does not: for the value "ab" they return 3
  // and 2, so the buffer is cut to the second.
  n = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  buf.resize(n);
  return win::utf8(buf);
}

std::string exePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A path that does not fit returns the full buffer size, so only a smaller count is complete.
    // The buffer grows from 260 to 520, 1040 and so on.
    if (n < buf.size()) {
      buf.resize(n);
      return win::utf8(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace fsx

namespace fsx {
std::filesystem::path nativePath(const std::string& utf8) { return std::filesystem::path(win::wide(utf8)); }
}  // namespace fsx
