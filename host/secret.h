#pragma once
#include <string>
#include <string_view>

// Secrets stored for the current user only: Windows data protection, or on
// POSIX AES-256-GCM with a key in a file only the user can read. The stored
// form is "<scheme>:<base64>"; anything else is a clear value from an older file.
namespace secret {

bool isProtected(std::string_view stored);
// Empty `err` on success.
std::string protect(std::string_view clear, std::string& err);
std::string unprotect(std::string_view stored, std::string& err);

}  // namespace secret
