/*
 * Computes SHA-256 and checks P-256 signatures through libcrypto, which is loaded at run time
 * instead of linked. Both public functions first fetch the shared function table from crypto() and
 * fail when it is incomplete, so a machine without the library gets an error text or false.
 */
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "host/digest.h"
#include "host/dynlib_posix.h"

namespace digest {

namespace {

// libcrypto, bound at first use.
struct Crypto {
  bool ok = false;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_Digest) digest = nullptr;
  decltype(&d2i_PUBKEY) readKey = nullptr;
  decltype(&EVP_PKEY_free) keyFree = nullptr;
  decltype(&EVP_MD_CTX_new) ctxNew = nullptr;
  decltype(&EVP_MD_CTX_free) ctxFree = nullptr;
  decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
  decltype(&EVP_DigestVerify) verify = nullptr;
};

// The static is filled once, even with several threads calling, and a failed load is kept as well:
// later calls see ok false and do not try again. DynLib does not close its handle, so the pointers
// stay valid.
const Crypto& crypto() {
  static Crypto c = [] {
    static DynLib lib{"libcrypto.so.3", "libcrypto.so"};
    Crypto k;
    k.sha256 = lib.sym<decltype(k.sha256)>("EVP_sha256");
    k.digest = lib.sym<decltype(k.digest)>("EVP_Digest");
    k.readKey = lib.sym<decltype(k.readKey)>("d2i_PUBKEY");
    k.keyFree = lib.sym<decltype(k.keyFree)>("EVP_PKEY_free");
    k.ctxNew = lib.sym<decltype(k.ctxNew)>("EVP_MD_CTX_new");
    k.ctxFree = lib.sym<decltype(k.ctxFree)>("EVP_MD_CTX_free");
    k.verifyInit = lib.sym<decltype(k.verifyInit)>("EVP_DigestVerifyInit");
    k.verify = lib.sym<decltype(k.verify)>("EVP_DigestVerify");
    // All or nothing: callers test ok once and then use each pointer without a null check.
    k.ok = k.sha256 && k.digest && k.readKey && k.keyFree && k.ctxNew && k.ctxFree && k.verifyInit && k.verify;
    return k;
  }();
  return c;
}

}  // namespace

std::string sha256Hex(std::string_view data, std::string& err) {
  const Crypto& c = crypto();
  if (!c.ok) {
    err = "cannot load libcrypto for SHA-256";
    return {};
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (c.digest(data.data(), data.size(), md, &n, c.sha256(), nullptr) != 1 || n != 32) {
    err = "SHA-256 failed";
    return {};
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    // High half first: byte 0x3f becomes "3f".
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

bool verifyP256(std::string_view spki, std::string_view message, std::string_view sigDer) {
  const Crypto& c = crypto();
  std::string raw;
  // raw is not used further here; the conversion serves as a strict check of the form, since
  // libcrypto takes the DER signature itself.
  if (!c.ok || !derSignatureToRaw(sigDer, raw)) return false;
  // d2i_PUBKEY moves the pointer it is given, so it gets a local one.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(spki.data());
  std::unique_ptr<EVP_PKEY, decltype(c.keyFree)> key(c.readKey(nullptr, &p, static_cast<long>(spki.size())), c.keyFree);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(c.ctxFree)> ctx(c.ctxNew(), c.ctxFree);
  if (!ctx || c.verifyInit(ctx.get(), nullptr, c.sha256(), nullptr, key.get()) != 1) return false;
  // Only 1 means a match; 0 is a mismatch and a negative value an error, so a plain truth test
  // would accept errors.
  return c.verify(ctx.get(), reinterpret_cast<const unsigned char*>(sigDer.data()), sigDer.size(),
                  reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace digest
