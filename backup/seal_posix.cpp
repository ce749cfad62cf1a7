/*
 * Implements the platform primitives of seal with libcrypto, reached through the function table
 * that libcrypto::api() returns. The table's ok flag is tested before its functions are used, and
 * a step that reports a status must return 1. gcmSeal and gcmOpen share one layout: the ciphertext
 * with the 16-byte tag at its end.
 */
#include <memory>

#include "backup/seal.h"
#include "host/libcrypto_posix.h"

namespace seal {

namespace {

using Crypto = libcrypto::Api;
const Crypto& crypto() { return libcrypto::api(); }

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { crypto().cipherCtxFree(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* u(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* u(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

bool randomBytes(unsigned char* out, size_t n) {
  return crypto().ok && crypto().randBytes(out, static_cast<int>(n)) == 1;
}

bool deriveKey(std::string_view passphrase, std::string_view salt, uint32_t iterations, unsigned char (&key)[32]) {
  const Crypto& c = crypto();
  return c.ok && c.pbkdf2(passphrase.data(), static_cast<int>(passphrase.size()), u(salt), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), c.sha256(), sizeof key, key) == 1;
}

bool gcmSeal(const unsigned char (&key)[32], std::string_view nonce, std::string_view aad, std::string_view plain,
             std::string& out) {
  const Crypto& c = crypto();
  if (!c.ok) return false;
  Ctx ctx(c.cipherCtxNew());
  // Room for ciphertext and tag; GCM adds no padding, so the ciphertext is as long as plain.
  out.assign(plain.size() + kTag, '\0');
  int n = 0, fin = 0, a = 0;
  // The order matters: the cipher, then the nonce length, then key and nonce. The update with a
  // null output feeds in the associated data and must come before the plaintext. The tag exists
  // only after encryptFinal.
  if (!ctx || c.encryptInit(ctx.get(), c.aes256Gcm(), nullptr, nullptr, nullptr) != 1 ||
      c.cipherCtxCtrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      c.encryptInit(ctx.get(), nullptr, nullptr, key, u(nonce)) != 1 ||
      c.encryptUpdate(ctx.get(), nullptr, &a, u(aad), static_cast<int>(aad.size())) != 1 ||
      c.encryptUpdate(ctx.get(), u(out), &n, u(plain), static_cast<int>(plain.size())) != 1 ||
      c.encryptFinal(ctx.get(), u(out) + n, &fin) != 1 ||
      c.cipherCtxCtrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTag), u(out) + n + fin) != 1)
    return false;
  out.resize(static_cast<size_t>(n + fin) + kTag);
  return true;
}

bool gcmOpen(const unsigned char (&key)[32], std::string_view nonce, std::string_view aad, std::string_view sealed,
             std::string& plain) {
  const Crypto& c = crypto();
  if (!c.ok || sealed.size() < kTag) return false;
  std::string_view body = sealed.substr(0, sealed.size() - kTag);
  // A copy, since the control call takes a non-const pointer.
  std::string tag(sealed.substr(sealed.size() - kTag));
  Ctx ctx(c.cipherCtxNew());
  plain.assign(body.size(), '\0');
  int n = 0, fin = 0, a = 0;
  // Same order as in gcmSeal, but the expected tag is set before decryptFinal, which compares it
  // and fails on a mismatch. By then plain already holds unverified bytes, so the caller must drop
  // them on false.
  if (!ctx || c.decryptInit(ctx.get(), c.aes256Gcm(), nullptr, nullptr, nullptr) != 1 ||
      c.cipherCtxCtrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      c.decryptInit(ctx.get(), nullptr, nullptr, key, u(nonce)) != 1 ||
      c.decryptUpdate(ctx.get(), nullptr, &a, u(aad), static_cast<int>(aad.size())) != 1 ||
      c.decryptUpdate(ctx.get(), u(plain), &n, u(body), static_cast<int>(body.size())) != 1 ||
      c.cipherCtxCtrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTag), tag.data()) != 1 ||
      c.decryptFinal(ctx.get(), u(plain) + n, &fin) != 1)
    return false;
  plain.resize(static_cast<size_t>(n + fin));
  return true;
}

}  // namespace seal
