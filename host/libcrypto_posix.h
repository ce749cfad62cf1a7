#pragma once
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

// libcrypto, bound at first use rather than linked, so a run that never
// opens a secret, checks a download or encrypts a cloud copy maps none of it.
namespace libcrypto {

struct Api {
  bool ok = false;  // every function below was found
  decltype(&EVP_CIPHER_CTX_new) cipherCtxNew = nullptr;
  decltype(&EVP_CIPHER_CTX_free) cipherCtxFree = nullptr;
  decltype(&EVP_CIPHER_CTX_ctrl) cipherCtxCtrl = nullptr;
  decltype(&EVP_aes_256_gcm) aes256Gcm = nullptr;
  decltype(&EVP_EncryptInit_ex) encryptInit = nullptr;
  decltype(&EVP_EncryptUpdate) encryptUpdate = nullptr;
  decltype(&EVP_EncryptFinal_ex) encryptFinal = nullptr;
  decltype(&EVP_DecryptInit_ex) decryptInit = nullptr;
  decltype(&EVP_DecryptUpdate) decryptUpdate = nullptr;
  decltype(&EVP_DecryptFinal_ex) decryptFinal = nullptr;
  decltype(&RAND_bytes) randBytes = nullptr;
  decltype(&PKCS5_PBKDF2_HMAC) pbkdf2 = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_Digest) digest = nullptr;
  decltype(&d2i_PUBKEY) readPublicKey = nullptr;
  decltype(&EVP_PKEY_free) keyFree = nullptr;
  decltype(&EVP_MD_CTX_new) mdCtxNew = nullptr;
  decltype(&EVP_MD_CTX_free) mdCtxFree = nullptr;
  decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
  decltype(&EVP_DigestVerify) verify = nullptr;
};

const Api& api();

}  // namespace libcrypto
