/*
 * Hashes data and checks P-256 signatures through a table of libcrypto functions, so both entry
 * points first test that the table is usable. Without it the hash returns an error text and the
 * signature check returns false, as it does for any other failed step.
 */
#include <memory>

#include "host/digest.h"
#include "host/libcrypto_posix.h"

namespace digest {

namespace {

using Crypto = libcrypto::Api;
const Crypto& crypto() { return libcrypto::api(); }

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
    // High half first: byte 0xAF becomes "af".
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

bool verifyP256(std::string_view spki, std::string_view message, std::string_view sigDer) {
  const Crypto& c = crypto();
  std::string raw;
  // `raw` is not used further; the conversion only rejects malformed signatures, and libcrypto
  // gets the DER form.
  if (!c.ok || !derSignatureToRaw(sigDer, raw)) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(spki.data());
  std::unique_ptr<EVP_PKEY, decltype(c.keyFree)> key(c.readPublicKey(nullptr, &p, static_cast<long>(spki.size())), c.keyFree);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(c.mdCtxFree)> ctx(c.mdCtxNew(), c.mdCtxFree);
  if (!ctx || c.verifyInit(ctx.get(), nullptr, c.sha256(), nullptr, key.get()) != 1) return false;
  // Only 1 means a valid signature; 0 and negative results both count as failure.
  return c.verify(ctx.get(), reinterpret_cast<const unsigned char*>(sigDer.data()), sigDer.size(),
                  reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace digest
