/*
 * Binds the libcrypto functions into one table on the first api() call and gives every later
 * caller that same table. Concurrent first calls wait for a single binding, since a function-local
 * static is initialised once. Nothing is reported on failure, so callers test ok before calling
 * through a pointer.
 */
#include "host/libcrypto_posix.h"

#include "host/dynlib_posix.h"

namespace libcrypto {

const Api& api() {
  static Api a = [] {
    // Static so that it outlives the lambda: the addresses copied into the table would dangle if
    // the library were unloaded on return.
    static DynLib lib{"libcrypto.so.3", "libcrypto.so"};
    Api k;
    k.cipherCtxNew = lib.sym<decltype(k.cipherCtxNew)>("EVP_CIPHER_CTX_new");
    k.cipherCtxFree = lib.sym<decltype(k.cipherCtxFree)>("EVP_CIPHER_CTX_free");
    k.cipherCtxCtrl = lib.sym<decltype(k.cipherCtxCtrl)>("EVP_CIPHER_CTX_ctrl");
    k.aes256Gcm = lib.sym<decltype(k.aes256Gcm)>("EVP_aes_256_gcm");
    k.encryptInit = lib.sym<decltype(k.encryptInit)>("EVP_EncryptInit_ex");
    k.encryptUpdate = lib.sym<decltype(k.encryptUpdate)>("EVP_EncryptUpdate");
    k.encryptFinal = lib.sym<decltype(k.encryptFinal)>("EVP_EncryptFinal_ex");
    k.decryptInit = lib.sym<decltype(k.decryptInit)>("EVP_DecryptInit_ex");
    k.decryptUpdate = lib.sym<decltype(k.decryptUpdate)>("EVP_DecryptUpdate");
    k.decryptFinal = lib.sym<decltype(k.decryptFinal)>("EVP_DecryptFinal_ex");
    k.randBytes = lib.sym<decltype(k.randBytes)>("RAND_bytes");
    k.pbkdf2 = lib.sym<decltype(k.pbkdf2)>("PKCS5_PBKDF2_HMAC");
    k.sha256 = lib.sym<decltype(k.sha256)>("EVP_sha256");
    k.digest = lib.sym<decltype(k.digest)>("EVP_Digest");
    k.readPublicKey = lib.sym<decltype(k.readPublicKey)>("d2i_PUBKEY");
    k.keyFree = lib.sym<decltype(k.keyFree)>("EVP_PKEY_free");
    k.mdCtxNew = lib.sym<decltype(k.mdCtxNew)>("EVP_MD_CTX_new");
    k.mdCtxFree = lib.sym<decltype(k.mdCtxFree)>("EVP_MD_CTX_free");
    k.verifyInit = lib.sym<decltype(k.verifyInit)>("EVP_DigestVerifyInit");
    k.verify = lib.sym<decltype(k.verify)>("EVP_DigestVerify");
    // One missing symbol clears ok for every user, even one that needs other functions. A pointer
    // added to Api must join this test too, or ok could be true while it is null.
    k.ok = k.cipherCtxNew && k.cipherCtxFree && k.cipherCtxCtrl && k.aes256Gcm && k.encryptInit && k.encryptUpdate &&
           k.encryptFinal && k.decryptInit && k.decryptUpdate && k.decryptFinal && k.randBytes && k.pbkdf2 && k.sha256 &&
           k.digest && k.readPublicKey && k.keyFree && k.mdCtxNew && k.mdCtxFree && k.verifyInit && k.verify;
    return k;
  }();
  return a;
}

}  // namespace libcrypto
