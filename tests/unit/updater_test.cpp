/*
 * The tests take setup's updater through its stages on made-up input: comparing versions, finding
 * the program a manifest points to, parsing the manifest, checking its signature and swapping the
 * program file. Most of the calls under test return a string that is empty on success and
 * otherwise holds the message, which is why so many checks compare with "". Signatures are made by
 * the openssl command line in a temporary directory, and the swap runs on an in-memory file
 * system, so no installed program is touched.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "host/appinfo.h"
#include "host/base64.h"
#include "host/digest.h"
#include "setup/updater.h"
#include "tests/unit/files.h"

namespace stdfs = std::filesystem;

namespace {

// Reduces a comparison to -1, 0 or 1, so the tests fix the direction of cmpVer's answer and leave
// its magnitude open.
int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

// Missing parts count as zero, which makes "1.9" equal to "1.9.0". Parts compare as numbers, not
// text: "2" sorts below "10" although '2' > '1'. The 30-digit parts do not fit in 64 bits, so an
// implementation that clamped or wrapped them would call the large pair equal or order it wrongly.
TEST(Updater, CmpVerComparesDottedNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {
      {"1.10.0", "1.9.0", 1},
      {"1.9", "1.9.0", 0},
      {"1.9.0-beta", "1.9.0", 0},  // the last part is not a number
      {"V2.0", "1.9.0", -1},       // counts as 0.0
      {"1.9.1", "1.9.0", 1},
      {" 1 . 9 . 1 ", "1.9.1", 0},
      {"1.-1", "1.0", -1},
      {"1.+2", "1.2", 0},
      {"1.9.100000000000000000000000000000", "1.9.99999999999999999999999999999", 1},  // 30 digits
      {"1.9.000000000000000000000000000001", "1.9.1", 0},
      {"1.9.-100000000000000000000000000000", "1.9.-2", -1},
      {"", "0", 0},
      {"2", "10", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(setup::cmpVer(c.a, c.b)), c.want) << c.a << " vs " << c.b;
    // The swapped call must give the opposite sign; an overflow or a part missing on one side
    // could otherwise break the order in just one direction.
    EXPECT_EQ(sign(setup::cmpVer(c.b, c.a)), -c.want) << c.b << " vs " << c.a;
  }
}

// The windows flag is passed in, so drive letters, UNC shares and POSIX paths can be checked on
// one platform.
TEST(Updater, ResolveRefFollowsTheManifestsPlace) {
  struct Case {
    const char* base;
    const char* ref;
    bool windows;
    const char* want;
  };
  // A relative ref replaces the last segment of the base: for /app/v2/version.json,
  // "../Corvalin.exe" first lands in /app/v2/ and then climbs to /app/Corvalin.exe. The base's
  // query is dropped, while its port stays. Absolute refs win over the base, and Windows file
  // results come out with backslashes even where the input used slashes.
  const Case cases[] = {
      {"https://up.corp/app/version.json", "Corvalin.exe", true, "https://up.corp/app/Corvalin.exe"},
      {"https://up.corp/app/v2/version.json", "../Corvalin.exe", true, "https://up.corp/app/Corvalin.exe"},
      {"https://up.corp/app/version.json", "/x/Corvalin.exe", true, "https://up.corp/x/Corvalin.exe"},
      {"https://up.corp:8443/app/version.json?k=1", "Corvalin.exe", true, "https://up.corp:8443/app/Corvalin.exe"},
      {"https://up.corp/app/version.json", "https://cdn.corp/c.exe", true, "https://cdn.corp/c.exe"},
      {"https://up.corp/app/version.json", "C:\\drop\\c.exe", true, "C:\\drop\\c.exe"},
      {"https://up.corp/app/version.json", "\\\\srv\\share\\c.exe", true, "\\\\srv\\share\\c.exe"},
      {"\\\\srv\\share\\upd\\version.json", "Corvalin.exe", true, "\\\\srv\\share\\upd\\Corvalin.exe"},
      {"\\\\srv\\share\\upd\\v2\\version.json", "..\\Corvalin.exe", true, "\\\\srv\\share\\upd\\Corvalin.exe"},
      {"\\\\srv\\share\\upd\\version.json", "sub/./c.exe", true, "\\\\srv\\share\\upd\\sub\\c.exe"},
      {"C:\\drop\\version.json", "D:\\other\\c.exe", true, "D:\\other\\c.exe"},
      {"C:/drop/version.json", "c.exe", true, "C:\\drop\\c.exe"},
      {"/srv/upd/version.json", "../bin/corvalin", false, "/srv/bin/corvalin"},
      {"/srv/upd/version.json", "/opt/corvalin", false, "/opt/corvalin"},
      {"https://up.corp/app/version.json", "http://up.corp/c.exe", true, "http://up.corp/c.exe"},  // refused later
      {"https://bad host/version.json", "c.exe", true, "c.exe"},  // base cannot be parsed
  };
  for (const Case& c : cases)
    EXPECT_EQ(setup::resolveRefFor(c.base, c.ref, c.windows), c.want) << c.base << " + " << c.ref;
}

TEST(Updater, ParseManifestSkipsTheMarkAndIgnoresTheUnknown) {
  setup::Manifest m;
  EXPECT_EQ(setup::parseManifest("\xEF\xBB\xBF{\"version\":\"1.9.1\",\"extra\":[1],\"notes\":\"<b>x</b>\"}", m), "");
  EXPECT_EQ(m.version, "1.9.1");
  EXPECT_EQ(m.url, "Corvalin.exe");
  EXPECT_EQ(m.notes, "<b>x</b>");
  // An empty url gets the same default name as an absent one. The checksum is stored with its
  // blanks and newline; tidying it is left to signedText.
  EXPECT_EQ(setup::parseManifest(R"({"version":"2","url":"","sha256":" AB \n","sig":"c2ln"})", m), "");
  EXPECT_EQ(m.url, "Corvalin.exe");
  EXPECT_EQ(m.sha256, " AB \n");
  EXPECT_EQ(m.sig, "c2ln");
  // A lone byte order mark leaves no JSON behind it, and an array is valid JSON but not an object,
  // so both get the same message as an HTML page.
  for (const char* bad : {"", "<html>", "[1]", "{\"version\":1.9", "\xEF\xBB\xBF"})
    EXPECT_EQ(setup::parseManifest(bad, m), "更新源不是有效的 version.json") << bad;
  // A version given as the number 191 counts as missing: the field has to be a non-empty string.
  for (const char* noVersion : {"{}", R"({"version":""})", R"({"version":191})"})
    EXPECT_EQ(setup::parseManifest(noVersion, m), "version.json 缺少 version 字段") << noVersion;
}

TEST(Updater, PlainHttpSourcesAreRefusedBeforeAnyRequest) {
  setup::Manifest m;
  // The address is a loopback port where no server is expected, so getting kHttpsOnly and not a
  // connection error shows that the scheme is checked first.
  EXPECT_EQ(setup::readManifest("http://127.0.0.1:9/version.json", m), setup::kHttpsOnly);
  std::string version;
  EXPECT_EQ(setup::applyUpdate("http://127.0.0.1:9/Corvalin.exe", "", false, version), setup::kHttpsOnly);
  EXPECT_EQ(setup::applyUpdate("", "", false, version), "未提供升级包地址");
  EXPECT_TRUE(setup::isHttpSource("https://x/v.json"));
  EXPECT_FALSE(setup::isHttpSource("HTTPS://x/v.json"));  // a file path, as written
}

TEST(Updater, DerSignaturesBecomeRawPairs) {
  std::string raw;
  // r = 0x00ff.. needs its leading zero in DER; s is short.
  std::string der = std::string("\x30\x27\x02\x21\x00", 5) + std::string(32, '\xff') + std::string("\x02\x02\x01\x02", 4);
  // The second DER byte is the length of what follows the two header bytes: 5 + 32 + 4 = 41 bytes
  // in total, so 39, or 0x27.
  der[1] = static_cast<char>(der.size() - 2);
  ASSERT_TRUE(digest::derSignatureToRaw(der, raw));
  // The raw form is r and s at 32 bytes each. The sign byte of r is dropped, and the two-byte s is
  // padded on the left with 30 zeros.
  EXPECT_EQ(raw, std::string(32, '\xff') + std::string(30, '\0') + "\x01\x02");
  // Refused are empty input, 64 bytes that are already raw in size, a sequence one byte short and
  // one with a trailing byte: the stated length must match exactly.
  for (std::string bad : {std::string(), std::string(64, 'a'), der.substr(0, der.size() - 1), der + "x"})
    EXPECT_FALSE(digest::derSignatureToRaw(bad, raw)) << bad.size();
}

// A key pair made by openssl for this test only.
class UpdaterSignature : public ::testing::Test {
 protected:
  // Runs once for the suite, since starting openssl is slow. The process id in the directory name
  // keeps parallel runs from overwriting each other's keys.
  static void SetUpTestSuite() {
    dir_ = stdfs::temp_directory_path() / ("corvalin-sig-" + std::to_string(::getpid()));
    stdfs::create_directories(dir_);
    for (const char* who : {"a", "b"}) {
      std::string d = dir_.string() + "/" + who;
      std::string cmd = "openssl ecparam -name prime256v1 -genkey -noout -out " + d + ".pem 2>/dev/null && "
                        "openssl ec -in " + d + ".pem -pubout -outform DER -out " + d + ".der 2>/dev/null";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl is needed for this test";
      // Keeps the public key as base64 of its DER form, the shape checkSignature takes as its key.
      keys_[who] = b64::encode(readAll(d + ".der"));
    }
  }
  static void TearDownTestSuite() { stdfs::remove_all(dir_); }

  // Signs text with the named private key and returns the DER signature as base64. The "sig" file
  // stays in dir_ until the next call overwrites it, and a later case reads it again. EXPECT is
  // used because ASSERT cannot return from a function with a result.
  static std::string signWith(const char* who, const std::string& text) {
    writeAll(dir_ / "msg", text);
    std::string cmd = "openssl dgst -sha256 -sign " + (dir_ / (std::string(who) + ".pem")).string() + " -out " +
                      (dir_ / "sig").string() + " " + (dir_ / "msg").string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return b64::encode(readAll(dir_ / "sig"));
  }

  static inline stdfs::path dir_;
  static inline std::map<std::string, std::string> keys_;
};

TEST_F(UpdaterSignature, OnlyTheKeysOwnSignatureOverVersionAndChecksumPasses) {
  const std::string sha = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
  setup::Manifest m;
  m.version = "1.9.1";
  m.sha256 = " " + sha + "\n";
  // The signed bytes hold a fixed first line, the version and the checksum, each ended by a
  // newline. The checksum is trimmed and lowercased, so its spelling in the manifest does not
  // affect the signature.
  EXPECT_EQ(setup::signedText(m), "deskloom\n1.9.1\n9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n");
  m.sig = signWith("a", setup::signedText(m));
  const std::string good = m.sig;

  EXPECT_EQ(setup::checkSignature(keys_["a"], m), "") << "good";
  EXPECT_EQ(setup::checkSignature("", m), "") << "no key: no signature asked for";
  std::string spki;
  ASSERT_TRUE(digest::p256KeyFromBase64(keys_["a"], spki));
  // A P-256 public key in DER has 26 bytes of header before the 65-byte point, so substr(26)
  // leaves the bare point.
  EXPECT_EQ(setup::checkSignature(b64::encode(spki.substr(26)), m), "") << "the bare point as key";

  struct Case {
    const char* name;
    std::string key;
    std::function<void(setup::Manifest&)> change;
  };
  // Each case spoils one thing and leaves the rest valid, so a refusal can be traced to it. The
  // checksum change turns the 'D' at index 5 (index 0 is the blank) into 'A', still a hex digit.
  // The short signature is cut from the file signWith left behind.
  const Case cases[] = {
      {"tampered version", keys_["a"], [](setup::Manifest& x) { x.version = "1.9.2"; }},
      {"tampered checksum", keys_["a"], [](setup::Manifest& x) { x.sha256[5] = x.sha256[5] == 'A' ? 'B' : 'A'; }},
      {"wrong key", keys_["b"], [](setup::Manifest&) {}},
      {"no signature", keys_["a"], [](setup::Manifest& x) { x.sig.clear(); }},
      {"signature not base64", keys_["a"], [](setup::Manifest& x) { x.sig = "%%%"; }},
      {"signature cut short", keys_["a"], [&](setup::Manifest& x) { x.sig = b64::encode(readAll(dir_ / "sig").substr(0, 20)); }},
      {"malformed key", "bm90IGEga2V5", [](setup::Manifest&) {}},
      {"an RSA-sized key", b64::encode(std::string(294, '\x30')), [](setup::Manifest&) {}},
  };
  for (const Case& c : cases) {
    setup::Manifest t = m;
    t.sig = good;
    c.change(t);
    // Every cause gives the same message, whether the key, the signature or the signed text is at
    // fault.
    EXPECT_EQ(setup::checkSignature(c.key, t), setup::kBadSignature) << c.name;
  }
}

TEST(Updater, SwapRetriesThenRollsBackAndSaysWhereTheOldProgramIs) {
  // A fake file system: the names present, and how many renames of each
  // source fail before one succeeds (-1: always).
  struct Fs {
    std::set<std::string> files{"P", "P.new", "P.old"};
    std::map<std::string, int> failures;
    int sleeps = 0;
    // The lambdas capture this, so the Fs must outlive the SwapOps it hands out.
    setup::SwapOps ops() {
      return {[this](const std::string& a, const std::string& b) -> std::string {
                // A source without an entry starts at 0 and succeeds at once. Positive counts run
                // down to 0, while -1 is left alone and fails for good.
                int& f = failures[a];
                if (f != 0) {
                  if (f > 0) --f;
                  return "rename " + a + ": in use";
                }
                if (!files.erase(a)) return "rename " + a + ": missing";
                // Like a replacing rename, this succeeds even when the target name is already
                // present.
                files.insert(b);
                return {};
              },
              [this](const std::string& p) { return files.count(p) > 0; },
              [this](const std::string& p) { files.erase(p); },
              [this](std::chrono::milliseconds) { ++sleeps; }};
    }
  };
  {
    Fs fs;
    fs.failures["P.new"] = 2;
    // P moves to P.old, then P.new needs three attempts to become P, with one sleep after each of
    // the two failures.
    EXPECT_EQ(setup::swapProgram("P", "P.new", fs.ops()), "");
    EXPECT_EQ(fs.files, (std::set<std::string>{"P", "P.old"}));
    EXPECT_EQ(fs.sleeps, 2);
  }
  {
    Fs fs;
    fs.failures["P.new"] = -1;
    EXPECT_EQ(setup::swapProgram("P", "P.new", fs.ops()), "替换程序失败: rename P.new: in use");
    // P.old is gone because the rollback renamed it back to P; the new program stays at P.new.
    EXPECT_EQ(fs.files, (std::set<std::string>{"P", "P.new"}));
  }
  {
    Fs fs;
    fs.failures["P.new"] = -1;
    fs.failures["P.old"] = 3;  // the rollback needs retries too
    EXPECT_EQ(setup::swapProgram("P", "P.new", fs.ops()), "替换程序失败: rename P.new: in use");
    EXPECT_TRUE(fs.files.count("P"));
  }
  {
    // The worst case is logged too: the data directory gets the line.
    const stdfs::path data = stdfs::temp_directory_path() / ("corvalin-swap-" + std::to_string(::getpid()));
    stdfs::create_directories(data);
    const std::string before = app::dataDir();
    app::setDataDir(data.string());
    Fs fs;
    fs.failures["P.new"] = -1;
    fs.failures["P.old"] = -1;
    std::string err = setup::swapProgram("P", "P.new", fs.ops());
    // Restored before the checks, so later tests do not log into a directory that is about to be
    // removed.
    app::setDataDir(before);
    EXPECT_NE(err.find("未能恢复原程序"), std::string::npos) << err;
    EXPECT_NE(err.find("P.old"), std::string::npos) << err;
    EXPECT_FALSE(fs.files.count("P"));
    EXPECT_NE(readAll(data / "host.log").find("could not be put back; it is at P.old"), std::string::npos);
    stdfs::remove_all(data);
  }
  {
    Fs fs;
    fs.failures["P"] = -1;
    EXPECT_EQ(setup::swapProgram("P", "P.new", fs.ops()), "替换程序失败: rename P: in use");
    // The first rename failed, yet the P.old present at the start is gone: the leftover is removed
    // before P is moved.
    EXPECT_EQ(fs.files, (std::set<std::string>{"P", "P.new"}));
  }
}
