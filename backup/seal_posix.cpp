#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "backup/seal.h"
#include "host/dynlib_posix.h"

namespace seal {

namespace {

// libcrypto, bound at first use.
struct Crypto {
  bool ok = false;
  decltype(&EVP_CIPHER_CTX_new) ctxNew = nullptr;
  decltype(&EVP_CIPHER_CTX_free) ctxFree = nullptr;
  decltype(&EVP_CIPHER_CTX_ctrl) ctxCtrl = nullptr;
  decltype(&EVP_aes_256_gcm) aesGcm = nullptr;
  decltype(&EVP_EncryptInit_ex) encInit = nullptr;
  decltype(&EVP_EncryptUpdate) encUpdate = nullptr;
  decltype(&EVP_EncryptFinal_ex) encFinal = nullptr;
  decltype(&EVP_DecryptInit_ex) decInit = nullptr;
  decltype(&EVP_DecryptUpdate) decUpdate = nullptr;
  decltype(&EVP_DecryptFinal_ex) decFinal = nullptr;
  decltype(&RAND_bytes) randBytes = nullptr;
  decltype(&PKCS5_PBKDF2_HMAC) pbkdf2 = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
};

const Crypto& crypto() {
  static Crypto c = [] {
    static DynLib lib{"libcrypto.so.3", "libcrypto.so"};
    Crypto k;
    k.ctxNew = lib.sym<decltype(k.ctxNew)>("EVP_CIPHER_CTX_new");
    k.ctxFree = lib.sym<decltype(k.ctxFree)>("EVP_CIPHER_CTX_free");
    k.ctxCtrl = lib.sym<decltype(k.ctxCtrl)>("EVP_CIPHER_CTX_ctrl");
    k.aesGcm = lib.sym<decltype(k.aesGcm)>("EVP_aes_256_gcm");
    k.encInit = lib.sym<decltype(k.encInit)>("EVP_EncryptInit_ex");
    k.encUpdate = lib.sym<decltype(k.encUpdate)>("EVP_EncryptUpdate");
    k.encFinal = lib.sym<decltype(k.encFinal)>("EVP_EncryptFinal_ex");
    k.decInit = lib.sym<decltype(k.decInit)>("EVP_DecryptInit_ex");
    k.decUpdate = lib.sym<decltype(k.decUpdate)>("EVP_DecryptUpdate");
    k.decFinal = lib.sym<decltype(k.decFinal)>("EVP_DecryptFinal_ex");
    k.randBytes = lib.sym<decltype(k.randBytes)>("RAND_bytes");
    k.pbkdf2 = lib.sym<decltype(k.pbkdf2)>("PKCS5_PBKDF2_HMAC");
    k.sha256 = lib.sym<decltype(k.sha256)>("EVP_sha256");
    k.ok = k.ctxNew && k.ctxFree && k.ctxCtrl && k.aesGcm && k.encInit && k.encUpdate && k.encFinal && k.decInit &&
           k.decUpdate && k.decFinal && k.randBytes && k.pbkdf2 && k.sha256;
    return k;
  }();
  return c;
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { crypto().ctxFree(c); }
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
  Ctx ctx(c.ctxNew());
  out.assign(plain.size() + kTag, '\0');
  int n = 0, fin = 0, a = 0;
  if (!ctx || c.encInit(ctx.get(), c.aesGcm(), nullptr, nullptr, nullptr) != 1 ||
      c.ctxCtrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      c.encInit(ctx.get(), nullptr, nullptr, key, u(nonce)) != 1 ||
      c.encUpdate(ctx.get(), nullptr, &a, u(aad), static_cast<int>(aad.size())) != 1 ||
      c.encUpdate(ctx.get(), u(out), &n, u(plain), static_cast<int>(plain.size())) != 1 ||
      c.encFinal(ctx.get(), u(out) + n, &fin) != 1 ||
      c.ctxCtrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTag), u(out) + n + fin) != 1)
    return false;
  out.resize(static_cast<size_t>(n + fin) + kTag);
  return true;
}

bool gcmOpen(const unsigned char (&key)[32], std::string_view nonce, std::string_view aad, std::string_view sealed,
             std::string& plain) {
  const Crypto& c = crypto();
  if (!c.ok || sealed.size() < kTag) return false;
  std::string_view body = sealed.substr(0, sealed.size() - kTag);
  std::string tag(sealed.substr(sealed.size() - kTag));
  Ctx ctx(c.ctxNew());
  plain.assign(body.size(), '\0');
  int n = 0, fin = 0, a = 0;
  if (!ctx || c.decInit(ctx.get(), c.aesGcm(), nullptr, nullptr, nullptr) != 1 ||
      c.ctxCtrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      c.decInit(ctx.get(), nullptr, nullptr, key, u(nonce)) != 1 ||
      c.decUpdate(ctx.get(), nullptr, &a, u(aad), static_cast<int>(aad.size())) != 1 ||
      c.decUpdate(ctx.get(), u(plain), &n, u(body), static_cast<int>(body.size())) != 1 ||
      c.ctxCtrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTag), tag.data()) != 1 ||
      c.decFinal(ctx.get(), u(plain) + n, &fin) != 1)
    return false;
  plain.resize(static_cast<size_t>(n + fin));
  return true;
}

}  // namespace seal
