/*
 * Implements the platform primitives of seal with BCrypt. gcmKey opens the provider and makes the
 * key, authInfo bundles nonce, associated data and tag, and gcmSeal and gcmOpen then need a single
 * cipher call each. Both use the ciphertext followed by a 16-byte tag. Alg and Key release their
 * handles on every return path.
 */
#include <windows.h>
#include <bcrypt.h>

#include "backup/seal.h"

namespace seal {

namespace {

struct Alg {
  BCRYPT_ALG_HANDLE h = nullptr;
  ~Alg() {
    if (h) BCryptCloseAlgorithmProvider(h, 0);
  }
};
// Declared after its Alg at each use, so it is destroyed first, before the provider it came from
// is closed.
struct Key {
  BCRYPT_KEY_HANDLE h = nullptr;
  ~Key() {
    if (h) BCryptDestroyKey(h);
  }
};

// BCrypt takes non-const pointers even for input it only reads.
PUCHAR u(std::string_view s) { return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data())); }

// An AES key in GCM mode, or an empty one.
bool gcmKey(const unsigned char (&raw)[32], Alg& alg, Key& key) {
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_AES_ALGORITHM, nullptr, 0))) return false;
  // The mode is set before the key is generated, because the key takes it over from the provider.
  if (!BCRYPT_SUCCESS(BCryptSetProperty(alg.h, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                                        sizeof(BCRYPT_CHAIN_MODE_GCM), 0)))
    return false;
  return BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(alg.h, &key.h, nullptr, 0, const_cast<PUCHAR>(raw), sizeof raw, 0));
}

// Stores pointers, not copies: nonce, aad and the tag buffer must stay alive and in place until
// the cipher call returns.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO authInfo(std::string_view nonce, std::string_view aad, PUCHAR tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = u(nonce);
  info.cbNonce = static_cast<ULONG>(nonce.size());
  info.pbAuthData = u(aad);
  info.cbAuthData = static_cast<ULONG>(aad.size());
  info.pbTag = tag;
  info.cbTag = kTag;
  return info;
}

}  // namespace

bool randomBytes(unsigned char* out, size_t n) {
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool deriveKey(std::string_view passphrase, std::string_view salt, uint32_t iterations, unsigned char (&key)[32]) {
  Alg alg;
  // PBKDF2 uses the hash as an HMAC, so the provider is opened with the HMAC flag.
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG)))
    return false;
  return BCRYPT_SUCCESS(BCryptDeriveKeyPBKDF2(alg.h, u(passphrase), static_cast<ULONG>(passphrase.size()), u(salt),
                                              static_cast<ULONG>(salt.size()), iterations, key, sizeof key, 0));
}

bool gcmSeal(const unsigned char (&raw)[32], std::string_view nonce, std::string_view aad, std::string_view plain,
             std::string& out) {
  Alg alg;
  Key key;
  if (!gcmKey(raw, alg, key)) return false;
  out.assign(plain.size() + kTag, '\0');
  // The tag lands straight behind the ciphertext. out has its full size before this address is
  // taken; resizing it later could leave the pointer dangling.
  auto info = authInfo(nonce, aad, reinterpret_cast<PUCHAR>(out.data()) + plain.size());
  ULONG written = 0;
  if (!BCRYPT_SUCCESS(BCryptEncrypt(key.h, u(plain), static_cast<ULONG>(plain.size()), &info, nullptr, 0,
                                    reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(plain.size()), &written, 0)))
    return false;
  return written == plain.size();
}

bool gcmOpen(const unsigned char (&raw)[32], std::string_view nonce, std::string_view aad, std::string_view sealed,
             std::string& plain) {
  if (sealed.size() < kTag) return false;
  Alg alg;
  Key key;
  if (!gcmKey(raw, alg, key)) return false;
  std::string_view body = sealed.substr(0, sealed.size() - kTag);
  std::string tag(sealed.substr(sealed.size() - kTag));
  plain.assign(body.size(), '\0');
  // Here the tag is input: BCryptDecrypt compares it and fails on a mismatch.
  auto info = authInfo(nonce, aad, reinterpret_cast<PUCHAR>(tag.data()));
  ULONG written = 0;
  if (!BCRYPT_SUCCESS(BCryptDecrypt(key.h, u(body), static_cast<ULONG>(body.size()), &info, nullptr, 0,
                                    reinterpret_cast<PUCHAR>(plain.data()), static_cast<ULONG>(body.size()), &written, 0)))
    return false;
  plain.resize(written);
  return true;
}

}  // namespace seal
