/*
 * Wraps bytes in an encrypted, authenticated container and unwraps them again. sealBytes builds
 * the 42-byte header, derives a key from the passphrase and the header's salt, and appends
 * gcmSeal's output. openBytes reads the same offsets back, checks them, and only then derives the
 * key and calls gcmOpen.
 */
#include "backup/seal.h"

namespace seal {

namespace {

void wipeKey(unsigned char (&key)[32]) {
  // volatile keeps the compiler from dropping writes to a key that is not read again.
  volatile unsigned char* p = key;
  for (size_t i = 0; i < sizeof key; ++i) p[i] = 0;
}

}  // namespace

bool isSealed(std::string_view bytes) { return bytes.size() >= kMagic.size() && bytes.substr(0, kMagic.size()) == kMagic; }

std::string sealBytes(std::string_view plain, std::string_view passphrase, std::string& out, uint32_t iterations) {
  out.clear();
  if (passphrase.empty()) return "未设置端到端加密口令";
  unsigned char random[28];
  if (!randomBytes(random, sizeof random)) return "无法加密云端副本: no random bytes";
  std::string head(kMagic);
  head += '\x01';
  head += '\x01';
  // Big-endian: 600000 is 0x000927C0 and goes out as 00 09 27 C0. openBytes takes only 100000 to
  // 10000000.
  for (int shift = 24; shift >= 0; shift -= 8) head += static_cast<char>((iterations >> shift) & 0xff);
  head.append(reinterpret_cast<const char*>(random), sizeof random);
  // Both are views into head, which must not change until gcmSeal has used them.
  std::string_view salt = std::string_view(head).substr(14, 16), nonce = std::string_view(head).substr(30, 12);
  unsigned char key[32];
  if (!deriveKey(passphrase, salt, iterations, key)) return "无法加密云端副本: key derivation failed";
  std::string body;
  bool ok = gcmSeal(key, nonce, head, plain, body);
  wipeKey(key);
  if (!ok) return "无法加密云端副本: AES-GCM failed";
  out = head + body;
  return {};
}

std::string openBytes(std::string_view sealed, std::string_view passphrase, std::string& plain) {
  plain.clear();
  const char* notOurs = "云端副本已损坏或不是备份文件";
  if (!isSealed(sealed) || sealed.size() < kHeader + kTag || sealed[8] != 1 || sealed[9] != 1) return notOurs;
  uint32_t iterations = 0;
  for (size_t i = 10; i < 14; ++i) iterations = iterations << 8 | static_cast<unsigned char>(sealed[i]);
  // Bounded both ways: too few would be no protection, too many a way to hang us.
  if (iterations < 100000 || iterations > 10000000) return notOurs;
  if (passphrase.empty()) return kWrongPassphrase;
  unsigned char key[32];
  if (!deriveKey(passphrase, sealed.substr(14, 16), iterations, key)) return "无法解密云端副本: key derivation failed";
  bool ok = gcmOpen(key, sealed.substr(30, 12), sealed.substr(0, kHeader), sealed.substr(kHeader), plain);
  wipeKey(key);
  if (!ok) {
    // Decryption can have written plaintext before the tag was found wrong.
    plain.clear();
    return kWrongPassphrase;
  }
  return {};
}

}  // namespace seal
