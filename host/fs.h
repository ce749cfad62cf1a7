#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Files and folders by UTF-8 path. Each platform file implements these with the
// system's own calls (wide-character on Windows).
namespace fsx {

char sep();
std::string join(std::string_view dir, std::string_view name);
std::string dirName(std::string_view path);
std::string baseName(std::string_view path);
// Redundant separators and "." / ".." elements removed, no trailing separator.
std::string clean(std::string_view path);
// The same text ignoring letter case, as the platform's file names compare
// (every script on Windows; ASCII elsewhere).
bool sameIgnoringCase(const std::string& a, const std::string& b);

bool exists(const std::string& path);
bool isDir(const std::string& path);
// Creates the folder and all missing parents; empty string on success.
std::string mkdirAll(const std::string& path);
// Creates a file that must not exist yet; false when that fails.
bool createNew(const std::string& path);
// Deletes a file; empty on success or when it did not exist ("missing" set).
std::string removeFile(const std::string& path, bool* missing = nullptr);
// Renames a file or folder; empty on success.
std::string rename(const std::string& from, const std::string& to);
// Copies a file or a folder tree, keeping file permissions; the first error ends it.
std::string copyTree(const std::string& from, const std::string& to);
// Removes a file or a folder tree; errors ignored.
void removeTree(const std::string& path);
// Removes a folder only when it is empty.
bool removeEmptyDir(const std::string& path);
bool appendFile(const std::string& path, std::string_view data);
bool readFile(const std::string& path, std::string& out, size_t limit = SIZE_MAX);
// Temporary file beside the target, then rename over it: a crash or full disk
// mid-write leaves the previous file whole.
std::string writeAtomic(const std::string& path, std::string_view data);

// Removes what interrupted writeAtomic calls left in `dir` (not below it):
// files named "<name>.tmp<digits>" whose <name> `ours` accepts. Returns the
// names removed.
std::vector<std::string> removeWriteLeftovers(const std::string& dir, const std::function<bool(std::string_view)>& ours);

// The path in the form std::filesystem needs (wide on Windows). Platform part.
std::filesystem::path nativePath(const std::string& utf8);

std::string env(const char* name);
std::string exePath();

}  // namespace fsx
