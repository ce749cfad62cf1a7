/*
 * Computes SHA-256 and checks P-256 signatures through BCrypt. Verification rebuilds the key as a
 * BCrypt blob and the signature as raw r || s, hashes the message with the same sha256 helper that
 * sha256Hex uses, and hands all three to the system. A failure at any step gives false, the same
 * answer as a wrong signature.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "host/digest.h"

namespace digest {

namespace {

void closeAlg(BCRYPT_ALG_HANDLE h) { BCryptCloseAlgorithmProvider(h, 0); }
void destroyHash(BCRYPT_HASH_HANDLE h) { BCryptDestroyHash(h); }
void destroyKey(BCRYPT_KEY_HANDLE h) { BCryptDestroyKey(h); }

// Releases its handle at scope end; a handle still null after a failed open is left alone. Locals
// are destroyed in reverse order, so declare the algorithm before the hash or key made from it.
template <class T, void (*Release)(T)>
struct Owner {
  T h = nullptr;
  ~Owner() {
    if (h) Release(h);
  }
};
using Alg = Owner<BCRYPT_ALG_HANDLE, closeAlg>;
using Hash = Owner<BCRYPT_HASH_HANDLE, destroyHash>;
using Key = Owner<BCRYPT_KEY_HANDLE, destroyKey>;

bool sha256(std::string_view data, unsigned char (&md)[32]) {
  Alg alg;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
  Hash hash;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(alg.h, &hash.h, nullptr, 0, nullptr, 0, 0))) return false;
  while (!data.empty()) {
    // BCryptHashData takes a 32-bit length, so longer data goes in pieces of at most 1 GiB: 2.5
    // GiB takes three calls.
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(data.size(), 1u << 30));
    if (!BCRYPT_SUCCESS(BCryptHashData(hash.h, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), chunk, 0)))
      return false;
    data.remove_prefix(chunk);
  }
  return BCRYPT_SUCCESS(BCryptFinishHash(hash.h, md, sizeof md, 0));
}

}  // namespace

std::string sha256Hex(std::string_view data, std::string& err) {
  unsigned char md[32];
  if (!sha256(data, md)) {
    err = "SHA-256 failed";
    return {};
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : md) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool verifyP256(std::string_view spki, std::string_view message, std::string_view sigDer) {
  std::string raw;
  // 91 is the 26-byte prefix plus the 65-byte point. The test also keeps the substr below in
  // range.
  if (spki.size() != 91 || !derSignatureToRaw(sigDer, raw)) return false;
  // The point's X and Y follow the 0x04 that ends the fixed prefix.
  std::string blob(sizeof(BCRYPT_ECCKEY_BLOB), '\0');
  auto* head = reinterpret_cast<BCRYPT_ECCKEY_BLOB*>(blob.data());
  head->dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  // Bytes per coordinate: the 8-byte header is followed by 32 for X and 32 for Y, 72 in all.
  head->cbKey = 32;
  blob += spki.substr(spki.size() - 64);
  Alg alg;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) return false;
  Key key;
  if (!BCRYPT_SUCCESS(BCryptImportKeyPair(alg.h, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key.h,
                                          reinterpret_cast<PUCHAR>(blob.data()), static_cast<ULONG>(blob.size()), 0)))
    return false;
  unsigned char md[32];
  // BCryptVerifySignature takes the digest, not the message.
  if (!sha256(message, md)) return false;
  return BCRYPT_SUCCESS(BCryptVerifySignature(key.h, nullptr, md, sizeof md, reinterpret_cast<PUCHAR>(raw.data()),
                                              static_cast<ULONG>(raw.size()), 0));
}

}  // namespace digest
