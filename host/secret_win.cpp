/*
 * Turns secrets into storable text and back through Windows data protection: protect encrypts,
 * base64-encodes and puts kScheme in front, and unprotect reverses this for values that carry the
 * prefix.
 */
#include <windows.h>
#include <dpapi.h>

#include "host/base64.h"
#include "host/secret.h"
#include "host/win/scoped.h"
#include "host/win/wstr.h"

namespace secret {

namespace {
constexpr std::string_view kScheme = "dpapi:";
}

bool isProtected(std::string_view stored) { return stored.substr(0, kScheme.size()) == kScheme; }

std::string protect(std::string_view clear, std::string& err) {
  err.clear();
  DATA_BLOB in{static_cast<DWORD>(clear.size()), reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"Corvalin", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    err = win::errorText(GetLastError());
    return {};
  }
  // The system allocates the output and leaves freeing it to the caller; the returned string is
  // built as a copy before hold goes out of scope.
  win::LocalMem hold(out.pbData);
  return std::string(kScheme) + b64::encode(std::string_view(reinterpret_cast<char*>(out.pbData), out.cbData));
}

std::string unprotect(std::string_view stored, std::string& err) {
  err.clear();
  // A value without the prefix passes through unchanged with err empty, so err, not an empty
  // result, tells failure from success.
  if (!isProtected(stored)) return std::string(stored);
  std::string raw;
  if (!b64::decode(stored.substr(kScheme.size()), raw)) {
    err = "malformed protected value";
    return {};
  }
  DATA_BLOB in{static_cast<DWORD>(raw.size()), reinterpret_cast<BYTE*>(raw.data())};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    err = win::errorText(GetLastError());
    return {};
  }
  win::LocalMem hold(out.pbData);
  return std::string(reinterpret_cast<char*>(out.pbData), out.cbData);
}

}  // namespace secret
