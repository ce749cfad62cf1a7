/*
 * Turns published keys and signatures into the fixed layouts used for verification. Both
 * conversions check form only, through lengths, tags and leading bytes; whether a signature
 * matches is decided in verifyP256. Input of any other form gives false.
 */
#include "host/digest.h"

#include "host/base64.h"

namespace digest {

namespace {

// SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING (65 bytes) }
constexpr unsigned char kP256Prefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
                                         0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};
constexpr size_t kPoint = 65;

std::string_view prefix() { return {reinterpret_cast<const char*>(kP256Prefix), sizeof kP256Prefix}; }

// One DER INTEGER at `at` as 32 big-endian bytes.
bool readInteger(std::string_view der, size_t& at, std::string& out) {
  if (at + 2 > der.size() || der[at] != 0x02) return false;
  size_t len = static_cast<unsigned char>(der[at + 1]);
  at += 2;
  // 33 bytes allow for the zero byte DER puts before a 32-byte value whose top bit is set.
  if (len == 0 || len > 33 || at + len > der.size()) return false;
  std::string_view v = der.substr(at, len);
  at += len;
  if (static_cast<unsigned char>(v[0]) & 0x80) return false;  // negative
  while (!v.empty() && v[0] == 0) v.remove_prefix(1);
  if (v.size() > 32) return false;
  // Left-padding keeps s at offset 32: a 31-byte r gains one zero byte.
  out += std::string(32 - v.size(), '\0');
  out += v;
  return true;
}

}  // namespace

bool p256KeyFromBase64(std::string_view text, std::string& spki) {
  std::string bytes;
  if (!b64::decode(text, bytes)) return false;
  if (bytes.size() == kPoint && bytes[0] == 0x04) {
    spki = std::string(prefix()) + bytes;
    return true;
  }
  // The full form is 26 prefix bytes plus the 65-byte point, 91 in all.
  if (bytes.size() == prefix().size() + kPoint && bytes.starts_with(prefix()) && bytes[prefix().size()] == 0x04) {
    spki = bytes;
    return true;
  }
  return false;
}

bool derSignatureToRaw(std::string_view der, std::string& raw) {
  raw.clear();
  if (der.size() < 8 || der[0] != 0x30) return false;
  size_t len = static_cast<unsigned char>(der[1]);
  // The short length form is enough: two integers of at most 35 bytes each make 70, below 128.
  if (len & 0x80 || len + 2 != der.size()) return false;
  size_t at = 2;
  // The first integer may already be in raw when the second fails, hence the clear.
  if (!readInteger(der, at, raw) || !readInteger(der, at, raw) || at != der.size()) {
    raw.clear();
    return false;
  }
  return true;
}

}  // namespace digest
