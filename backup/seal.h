#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The cloud copy encrypted end to end: AES-256-GCM under a key derived from
// the user's passphrase with PBKDF2-HMAC-SHA256. The layout (README, "The
// encrypted cloud copy") is
//
//   "CORVALIN"  8 bytes   magic
//   1           1 byte    format version
//   1           1 byte    key derivation: PBKDF2-HMAC-SHA256
//   iterations  4 bytes   big-endian
//   salt        16 bytes  random per copy
//   nonce       12 bytes  random per copy
//   ciphertext  n bytes
//   tag         16 bytes
//
// and the 42 bytes before the ciphertext are its associated data, so a
// changed byte anywhere fails the tag.
namespace seal {

inline constexpr std::string_view kMagic = "CORVALIN";
inline constexpr size_t kHeader = 42, kTag = 16;
inline constexpr uint32_t kIterations = 600000;
inline constexpr const char* kWrongPassphrase = "口令不正确，无法解密云端副本";

bool isSealed(std::string_view bytes);
// Empty on success.
std::string sealBytes(std::string_view plain, std::string_view passphrase, std::string& out,
                      uint32_t iterations = kIterations);
// Empty on success; kWrongPassphrase when the tag does not fit (a wrong
// passphrase or a changed byte), another text when it is not such a copy.
std::string openBytes(std::string_view sealed, std::string_view passphrase, std::string& plain);

// The platform's cryptography (BCrypt / libcrypto); false when it failed.
bool randomBytes(unsigned char* out, size_t n);
bool deriveKey(std::string_view passphrase, std::string_view salt, uint32_t iterations, unsigned char (&key)[32]);
bool gcmSeal(const unsigned char (&key)[32], std::string_view nonce, std::string_view aad, std::string_view plain,
             std::string& cipherAndTag);
// False when the tag does not fit.
bool gcmOpen(const unsigned char (&key)[32], std::string_view nonce, std::string_view aad, std::string_view cipherAndTag,
             std::string& plain);

}  // namespace seal
