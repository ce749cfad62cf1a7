#pragma once
#include <string>
#include <string_view>

// Checksums and signatures of downloaded programs: BCrypt on Windows,
// libcrypto elsewhere; no hand-written cryptography.
namespace digest {

// SHA-256 as 64 lower-case hexadecimal digits; empty with `err` set when the
// platform cannot compute it.
std::string sha256Hex(std::string_view data, std::string& err);

// A public key as published (base64 of an ECDSA P-256 SubjectPublicKeyInfo,
// as `openssl ec -pubout -outform DER` writes it, or of the bare 65-byte
// uncompressed point) into its SubjectPublicKeyInfo; false for anything else.
bool p256KeyFromBase64(std::string_view text, std::string& spki);

// The signature's r and s (DER, as openssl writes it) as 64 bytes r || s;
// false when it is not exactly such a sequence of two integers.
bool derSignatureToRaw(std::string_view der, std::string& raw);

// True only when `sigDer` is a valid ECDSA P-256 / SHA-256 signature of
// `message` under `spki` (from p256KeyFromBase64). Platform part.
bool verifyP256(std::string_view spki, std::string_view message, std::string_view sigDer);

}  // namespace digest
