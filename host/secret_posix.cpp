/*
 * Seals a string with AES-256-GCM and opens it again, calling libcrypto through the table bound at
 * run time. Both directions check that table first, then fetch the key through loadKey, and only
 * sealing may create one. Failure gives an empty string with err set; an empty secret also opens
 * to an empty string, so callers must look at err.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>

#include "host/base64.h"
#include "host/libcrypto_posix.h"
#include "host/fs.h"
#include "host/secret.h"

namespace secret {

namespace {

constexpr std::string_view kScheme = "aesgcm:";
// Sizes in bytes. 12 is the default GCM nonce length, which is why no call sets it; another value
// would need one.
constexpr size_t kKey = 32, kIv = 12, kTag = 16;

using Crypto = libcrypto::Api;
const Crypto& crypto() { return libcrypto::api(); }

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { crypto().cipherCtxFree(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// The key lives with the user's configuration, not in the data directory, so
// a copied data folder does not carry what opens its password.
std::string keyPath() {
  std::string base = fsx::env("XDG_CONFIG_HOME");
  if (base.empty()) base = fsx::join(fsx::env("HOME"), ".config");
  return fsx::join(fsx::join(base, "corvalin"), "secret.key");
}

// Held for the whole of loadKey, so two threads sealing for the first time cannot each generate a
// key and leave one value under a key the other replaced.
std::mutex gKeyLock;

// With create set, callers must have checked crypto().ok, because randBytes is called here without
// a test.
bool loadKey(std::string& key, bool create, std::string& err) {
  std::lock_guard<std::mutex> lock(gKeyLock);
  std::string path = keyPath();
  if (fsx::readFile(path, key, 4096) && key.size() == kKey) return true;
  // Opening never makes a key: a new one could not decrypt a value sealed under the old.
  if (!create) {
    err = "secret key missing";
    return false;
  }
  std::string dir = fsx::dirName(path);
  if (std::string e = fsx::mkdirAll(dir); !e.empty()) {
    err = e;
    return false;
  }
  ::chmod(dir.c_str(), 0700);
  key.assign(kKey, '\0');
  if (crypto().randBytes(reinterpret_cast<unsigned char*>(key.data()), kKey) != 1) {
    err = "no random bytes";
    return false;
  }
  // Written and synced under a temporary name, then renamed, so the final path never shows a
  // half-written key.
  std::string tmp = path + ".new";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, key.data(), kKey) != static_cast<ssize_t>(kKey) || ::fsync(fd) != 0) {
    if (fd >= 0) ::close(fd);
    err = "cannot write " + path;
    return false;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    err = "cannot write " + path;
    return false;
  }
  return true;
}


const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

bool isProtected(std::string_view stored) { return stored.substr(0, kScheme.size()) == kScheme; }

// The encoded bytes are nonce, ciphertext, tag. A 5-byte secret gives 12 + 5 + 16 = 33 bytes,
// hence 44 base64 characters after the scheme.
std::string protect(std::string_view clear, std::string& err) {
  err.clear();
  const Crypto& c = crypto();
  if (!c.ok) {
    err = "libcrypto unavailable";
    return {};
  }
  std::string key;
  if (!loadKey(key, true, err)) return {};
  std::string iv(kIv, '\0');
  // Fresh for each call, since GCM loses its protection when a nonce repeats under one key.
  if (c.randBytes(reinterpret_cast<unsigned char*>(iv.data()), kIv) != 1) {
    err = "no random bytes";
    return {};
  }
  Ctx ctx(c.cipherCtxNew());
  std::string out(clear.size() + kTag, '\0');
  int n = 0, fin = 0;
  if (!ctx || c.encryptInit(ctx.get(), c.aes256Gcm(), nullptr, u(key), u(iv)) != 1 ||
      c.encryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                        reinterpret_cast<const unsigned char*>(clear.data()), static_cast<int>(clear.size())) != 1 ||
      c.encryptFinal(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &fin) != 1 ||
      c.cipherCtxCtrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, out.data() + n + fin) != 1) {
    err = "encryption failed";
    return {};
  }
  return std::string(kScheme) + b64::encode(iv + out);
}

std::string unprotect(std::string_view stored, std::string& err) {
  err.clear();
  if (!isProtected(stored)) return std::string(stored);
  std::string raw;
  // The size test keeps the subtractions below from wrapping; exactly 28 bytes is a sealed empty
  // string.
  if (!b64::decode(stored.substr(kScheme.size()), raw) || raw.size() < kIv + kTag) {
    err = "malformed protected value";
    return {};
  }
  const Crypto& c = crypto();
  if (!c.ok) {
    err = "libcrypto unavailable";
    return {};
  }
  std::string key;
  if (!loadKey(key, false, err)) return {};
  std::string iv = raw.substr(0, kIv), tag = raw.substr(raw.size() - kTag);
  std::string body = raw.substr(kIv, raw.size() - kIv - kTag);
  std::string out(body.size(), '\0');
  Ctx ctx(c.cipherCtxNew());
  int n = 0, fin = 0;
  // decryptFinal checks the tag, so the tag must be set before it. Until it succeeds, out holds
  // unverified text and must not be returned.
  if (!ctx || c.decryptInit(ctx.get(), c.aes256Gcm(), nullptr, u(key), u(iv)) != 1 ||
      c.decryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n, u(body),
                        static_cast<int>(body.size())) != 1 ||
      c.cipherCtxCtrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) != 1 ||
      c.decryptFinal(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &fin) != 1) {
    err = "protected value does not open for this user";
    return {};
  }
  out.resize(static_cast<size_t>(n + fin));
  return out;
}

}  // namespace secret
