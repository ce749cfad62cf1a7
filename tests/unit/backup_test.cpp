#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "backup/cloud.h"
#include "backup/jsonbody.h"
#include "backup/seal.h"
#include "backup/snapshots.h"
#include "host/fs.h"

namespace {

namespace stdfs = std::filesystem;

// Gives each test a fresh folder, removed with its contents afterwards. The helpers take bare file
// names and work inside that folder.
struct BackupDir : ::testing::Test {
  std::string dir;
  void SetUp() override {
    // The random number keeps runs that overlap in time out of each other's folders.
    dir = (stdfs::temp_directory_path() / ("corvalin-bk-" + std::to_string(std::random_device{}()))).string();
    stdfs::create_directories(dir);
  }
  void TearDown() override { stdfs::remove_all(dir); }
  void put(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the bytes as given, so the sizes the tests expect hold on Windows too. The
    // temporary stream closes at the end of the statement, before anything lists the folder.
    std::ofstream(fsx::join(dir, name), std::ios::binary) << bytes;
  }
  // Keeps the order listSnaps returns, so comparing the result checks sorting as well as presence.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& s : backup::listSnaps(dir)) out.push_back(s.name);
    return out;
  }
  std::string read(const std::string& name) {
    std::string out;
    fsx::readFile(fsx::join(dir, name), out);
    return out;
  }
};

// A clock that answers the given times in turn, repeating the last.
backup::Clock clockOf(std::vector<int64_t> times) {
  // Shared, because a Clock may be copied and the copies must advance through one sequence. The
  // list needs at least one time: with none, the size minus one would wrap around.
  auto at = std::make_shared<size_t>(0);
  return [times, at] {
    size_t i = std::min(*at, times.size() - 1);
    ++*at;
    return times[i];
  };
}

}  // namespace

TEST(SnapName, Table) {
  struct Case {
    // A std::string, since the entry with an embedded NUL would end at "backup-1" as a C string.
    // Its explicit length of 14 covers the 8 characters before the NUL, the NUL and the 5 after
    // it.
    std::string name;
    bool ok;
  } cases[] = {
      {"backup-0.json", true},
      {"backup-1700000000000.json", true},
      {"backup-.json", false},
      {"backup-12a3.json", false},
      {"backup-abc.json", false},
      {"Backup-1.json", false},
      {"BACKUP-1.json", false},
      {"backup-1.JSON", false},
      {"backup-1.json ", false},
      {" backup-1.json", false},
      {"backup--1.json", false},
      {"backup-+1.json", false},
      {"../backup-1.json", false},
      {"backups/backup-1.json", false},
      {"backups\\backup-1.json", false},
      {"backup-1/../2.json", false},
      {"backup-1\\2.json", false},
      {"..", false},
      {"", false},
      {std::string("backup-1\0.json", 14), false},
      {"backup-1.json/", false},
      {"backup-1.json.tmp123", false},
  };
  for (const auto& c : cases) EXPECT_EQ(backup::snapNameOK(c.name), c.ok) << c.name;
}

// Reading a time is looser than accepting a name: "backup-12ab.json" still gives 12 and
// "backup--5.json" gives -5, though the table above refuses names of both forms. Numbers too large
// for 64 bits stop at the limit instead of wrapping.
TEST(SnapName, TimeFromName) {
  struct Case {
    const char* name;
    int64_t ts;
  } cases[] = {
      {"backup-1000.json", 1000},
      {"backup-abc.json", 0},
      {"backup-.json", 0},
      {"backup-12ab.json", 12},
      {"backup--5.json", -5},
      {"backup-+7.json", 7},
      {"backup-99999999999999999999.json", INT64_MAX},
      {"backup--99999999999999999999.json", INT64_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(backup::nameTs(c.name), c.ts) << c.name;
}

TEST_F(BackupDir, ListsNewestFirstAndSkipsWhatIsNotASnapshot) {
  put("backup-2000.json", "{\"v\":1}");
  // As text this name would sort below backup-2000, so its first place in the list shows that
  // times are compared as numbers.
  put("backup-10000.json", "{\"v\":1,\"x\":2}");
  // Listed with time 0 although snapNameOK refuses such a name; listing is the looser of the two.
  put("backup-abc.json", "x");
  put("backup-3000.json.tmp99", "x");
  put("notes.json", "x");
  put("Backup-5000.json", "x");
  // A folder with a valid snapshot name must not be listed.
  stdfs::create_directory(fsx::join(dir, "backup-9000.json"));
  auto list = backup::listSnaps(dir);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (backup::SnapInfo{"backup-10000.json", 10000, 13}));
  EXPECT_EQ(list[1], (backup::SnapInfo{"backup-2000.json", 2000, 7}));
  EXPECT_EQ(list[2], (backup::SnapInfo{"backup-abc.json", 0, 1}));
  EXPECT_TRUE(backup::listSnaps(fsx::join(dir, "missing")).empty());
}

TEST_F(BackupDir, RetentionKeepsTheNewest) {
  for (int i = 1; i <= 3; ++i) {
    auto w = backup::writeSnapshotIn(dir, "{\"v\":1}", 3, clockOf({i * 1000}));
    ASSERT_EQ(w.error, "");
  }
  put("backup-abc.json", "{}");
  EXPECT_EQ(names(), (std::vector<std::string>{"backup-3000.json", "backup-2000.json", "backup-1000.json", "backup-abc.json"}));
  // The folder now holds four files and this write makes five. With a limit of 3, two have to go:
  // the letters name with time 0, then backup-1000.
  auto w = backup::writeSnapshotIn(dir, "{\"v\":1}", 3, clockOf({4000}));
  ASSERT_EQ(w.error, "");
  // The letters name sorts last and goes first, then the oldest by name time.
  EXPECT_EQ(names(), (std::vector<std::string>{"backup-4000.json", "backup-3000.json", "backup-2000.json"}));
}

TEST_F(BackupDir, AWriteBehindFutureNamesIsNotPrunedAway) {
  put("backup-9000.json", "{\"v\":1}");
  put("backup-8000.json", "{\"v\":1}");
  // Three files against a limit of 2. The new one has the lowest time but is spared, so
  // backup-8000 goes in its place.
  auto w = backup::writeSnapshotIn(dir, "{\"v\":1}", 2, clockOf({1000}));
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(names(), (std::vector<std::string>{"backup-9000.json", "backup-1000.json"}));
}

TEST_F(BackupDir, SameMillisecondReplaces) {
  ASSERT_EQ(backup::writeSnapshotIn(dir, "{\"v\":1,\"n\":1}", 10, clockOf({5000})).error, "");
  // The same clock reading gives the same file name, so the second write replaces the first and
  // the list does not grow.
  auto w = backup::writeSnapshotIn(dir, "{\"v\":1,\"n\":2}", 10, clockOf({5000}));
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(names(), (std::vector<std::string>{"backup-5000.json"}));
  EXPECT_EQ(read("backup-5000.json"), "{\"v\":1,\"n\":2}");
}

TEST_F(BackupDir, WriteReportsTheLaterTimeAndExactBytes) {
  std::string doc = " {\"v\" : 1 , \"t\": \"\\u4e2d\"} ";
  // The first reading names the file and a later one becomes the reported time, so the two may
  // differ: 7000 in the name, 7003 in the result. The odd spacing and the escape in the document
  // show that it is stored without being reformatted.
  auto w = backup::writeSnapshotIn(dir, doc, 10, clockOf({7000, 7003}));
  ASSERT_EQ(w.error, "");
  EXPECT_EQ(w.snap, (backup::SnapInfo{"backup-7000.json", 7003, static_cast<int64_t>(doc.size())}));
  EXPECT_EQ(read("backup-7000.json"), doc);
}

// Only a top-level v that is written as the integer 1 passes. 1.0 and 1e0 are refused despite
// their equal value, and of two v members the last one counts.
TEST_F(BackupDir, VersionCheck) {
  struct Case {
    const char* doc;
    bool ok;
  } cases[] = {
      {"{\"v\":1}", true},
      {"{\"a\":[{\"v\":2}],\"v\":1}", true},
      {"{\"v\":2,\"v\":1}", true},
      {"{\"v\":\"1\"}", false},
      {"{\"v\":1.5}", false},
      {"{\"v\":1.0}", false},
      {"{\"v\":1e0}", false},
      {"{\"v\":2}", false},
      {"{\"v\":true}", false},
      {"{\"v\":null}", false},
      {"{\"v\":[1]}", false},
      {"{\"x\":{\"v\":1}}", false},
      {"{}", false},
      {"[{\"v\":1}]", false},
      {"1", false},
      {"", false},
      {"{\"v\":1", false},
      {"{\"v\":1} x", false},
  };
  int64_t t = 1000;
  for (const auto& c : cases) {
    EXPECT_EQ(backup::versionOK(c.doc), c.ok) << c.doc;
    // Advancing the clock gives each write its own name, and the limit of 50 rules out pruning, so
    // the three accepted documents leave exactly three files.
    auto w = backup::writeSnapshotIn(dir, c.doc, 50, clockOf({++t}));
    EXPECT_EQ(w.error, c.ok ? "" : backup::kBadSnapshot) << c.doc;
  }
  EXPECT_EQ(names().size(), 3u);
}

TEST_F(BackupDir, FolderFailureIsReturnedAndNothingWritten) {
  // A plain file stands where the folder should be, so the folder cannot be created.
  put("afile", "x");
  auto w = backup::writeSnapshotIn(fsx::join(dir, "afile"), "{\"v\":1}", 10, backup::nowMs);
  EXPECT_NE(w.error, "");
  EXPECT_EQ(w.snap.name, "");
}

TEST(BackupState, MemberOrderAndDecoding) {
  // The name's 5 differs from the time 6 on purpose: the stored time is kept as it is, not derived
  // from the name.
  backup::State s{{"backup-5.json", 6, 7}, {8, true, "同步成功", 9}};
  EXPECT_EQ(backup::encodeState(s),
            "{\"lastLocal\":{\"name\":\"backup-5.json\",\"ts\":6,\"size\":7},"
            "\"lastCloud\":{\"ts\":8,\"ok\":true,\"msg\":\"同步成功\",\"size\":9}}");
  EXPECT_EQ(backup::encodeState({}),
            "{\"lastLocal\":{\"name\":\"\",\"ts\":0,\"size\":0},\"lastCloud\":{\"ts\":0,\"ok\":false,\"msg\":\"\",\"size\":0}}");
  backup::State back;
  ASSERT_TRUE(backup::decodeState(backup::encodeState(s), back));
  EXPECT_EQ(back, s);

  backup::State partial;
  // Members of the wrong type fall back to their defaults while good ones are kept: the numeric
  // name becomes empty, the time 3 survives, and the text in place of lastCloud leaves that record
  // blank.
  ASSERT_TRUE(backup::decodeState(R"({"lastLocal":{"name":5,"ts":3},"lastCloud":"x"})", partial));
  EXPECT_EQ(partial, (backup::State{{"", 3, 0}, {}}));
  // Input that is not a JSON object must fail and leave the caller's state as it was.
  for (const char* bad : {"", "{", "[]", "null", "\"x\""}) {
    backup::State keep = s;
    EXPECT_FALSE(backup::decodeState(bad, keep)) << bad;
    EXPECT_EQ(keep, s);
  }
}

TEST(CloudAddress, BaseAndScheme) {
  struct Case {
    const char* url;
    const char* base;
  } cases[] = {
      {"https://dav.example/f", "https://dav.example/f"},
      {"  https://dav.example/f///  ", "https://dav.example/f"},
      {"\thttp://h/f/\n", "http://h/f"},
      {" / ", ""},
      {"", ""},
  };
  // Surrounding white space goes first, then trailing slashes, so " / " shrinks to nothing.
  for (const auto& c : cases) EXPECT_EQ(backup::cloudBase(c.url), c.base) << c.url;
}

TEST(CloudAddress, AccountTakenOutOfTheAddress) {
  struct Case {
    const char* in;
    bool had;
    const char* out;
    const char* user;
    const char* pass;
  } cases[] = {
      {"https://me:pw@dav.example/dav", true, "https://dav.example/dav", "me", "pw"},
      {"https://me%40home:p%3Aw+1@dav.example:8443/", true, "https://dav.example:8443/", "me@home", "p:w+1"},
      {"https://me@dav.example", true, "https://dav.example", "me", ""},
      {"http://a:b@c@[::1]:8080/x", true, "http://[::1]:8080/x", "a", "b@c"},
      {"https://dav.example/users/me@home/", false, "https://dav.example/users/me@home/", "", ""},
      {"https://dav.example/?to=a@b", false, "https://dav.example/?to=a@b", "", ""},
      {"dav.example@x", false, "dav.example@x", "", ""},
  };
  for (const auto& c : cases) {
    std::string address = c.in, user, pass;
    EXPECT_EQ(backup::takeUserInfo(address, user, pass), c.had) << c.in;
    EXPECT_EQ(address, c.out) << c.in;
    EXPECT_EQ(user, c.user) << c.in;
    EXPECT_EQ(pass, c.pass) << c.in;
  }
}

TEST(CloudAddress, BasicAuthentication) {
  // RFC 7617's own example, then the edges of the encoding.
  EXPECT_EQ(backup::basicAuth("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // The encoded text is user, colon, password. With an empty password that is six bytes, a
  // multiple of three, so no padding follows; the lone colon below is one byte and needs two
  // padding signs.
  EXPECT_EQ(backup::basicAuth("carol", ""), "Basic Y2Fyb2w6");
  EXPECT_EQ(backup::basicAuth("", "pw"), "Basic OnB3");
  EXPECT_EQ(backup::basicAuth("", ""), "Basic Og==");
  EXPECT_EQ(backup::basicAuth("测试", "密"), "Basic 5rWL6K+VOuWvhg==");
}

TEST(JsonBody, RawMembersKeepTheExactText) {
  std::vector<backup::RawMember> m;
  // The second key is spelled with an escape and has to come back decoded as "data", while its
  // value stays raw. The brackets inside the strings must not be counted as nesting.
  std::string body = R"( { "auto" : true , "d\u0061ta" :  {"v" : 1, "s": "}\"{", "a": [ {"x": "]"} ]} , "n": -1.5e3 } )";
  ASSERT_EQ(backup::rawMembers(body, m), "");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].key, "auto");
  EXPECT_EQ(m[0].value, "true");
  EXPECT_EQ(m[1].key, "data");
  EXPECT_EQ(m[1].value, R"({"v" : 1, "s": "}\"{", "a": [ {"x": "]"} ]})");
  EXPECT_EQ(m[2].value, "-1.5e3");

  for (const char* bad : {"", "{", "{\"data\": {\"v\":1}", "[1]", "\"x\"", "{} {}", "{\"a\":1,}"}) {
    EXPECT_NE(backup::rawMembers(bad, m), "") << bad;
  }
}

// The push route's own syntax check must agree with a full JSON parser.
TEST(JsonBody, SyntaxAgreesWithTheLibrary) {
  // Among the raw byte strings, C0 AF and E0 80 AF are overlong forms of a slash, ED A0 80 encodes
  // a surrogate, and F4 90 80 80 lies above the last Unicode code point. None of these is valid
  // UTF-8.
  std::vector<std::string> values = {
      "0", "-0", "01", "1.", ".5", "-", "1e", "1e+", "1E-2", "+1", "-1.5e300", "1.0", "true", "tru", "nul", "null",
      "\"\"", "\"a\\u00e9\"", "\"\\x\"", "\"\\u12\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ude00\"",
      "\"\\ud83d\\u0041\"", "\"\x01\"", "\"tab\there\"", "\"\xc3\xa9\"", "\"\xc3\"", "\"\xc0\xaf\"", "\"\xe0\x80\xaf\"",
      "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xf0\x9f\x98\x80\"", "\"\xff\"", "[1,]", "[,1]", "[]", "[ ]",
      "{}", "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "{\"a\":[{\"b\":[]}]}", "[1 2]", " [ 1 , 2 ] ", "\"unterminated",
      "[", "]", "{\"a\":{}", "1 2", "\"a\"\"b\"", "[\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"]",
  };
  // Lone surrogate escapes are valid JSON text, and the page's serialiser
  // writes them for a cut emoji; the library refuses them, the check must not.
  const std::set<std::string> lone = {"\"\\ud83d\"", "\"\\ude00\"", "\"\\ud83d\\u0041\""};
  for (const std::string& v : values) {
    // rawMembers takes an object, so each value is tested as its only member.
    std::string doc = "{\"x\":" + v + "}";
    std::vector<backup::RawMember> m;
    bool ours = backup::rawMembers(doc, m).empty();
    EXPECT_EQ(ours, lone.count(v) ? true : nlohmann::json::accept(doc)) << doc;
    if (ours) {
      ASSERT_EQ(m.size(), 1u) << doc;
      // Outer spaces are not part of a member's text, but inner ones are: " [ 1 , 2 ] " must come
      // back as "[ 1 , 2 ]".
      std::string_view want = v;
      while (!want.empty() && want.front() == ' ') want.remove_prefix(1);
      while (!want.empty() && want.back() == ' ') want.remove_suffix(1);
      EXPECT_EQ(m[0].value, want) << doc;
    }
  }
  // Deep nesting is checked without recursion.
  std::string deep = "{\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  std::vector<backup::RawMember> m;
  EXPECT_EQ(backup::rawMembers(deep, m), "");
  // Cutting two characters and putting the brace back removes one closing bracket, so 200000 are
  // opened and 199999 closed, which must be refused.
  EXPECT_NE(backup::rawMembers(deep.substr(0, deep.size() - 2) + "}", m), "");
}

TEST(Seal, RoundTripWrongPassphraseAndEveryChangedByte) {
  const std::string doc = "{\"v\":1,\"notes\":[\"云端\"]}";
  std::string sealed, plain;
  ASSERT_EQ(seal::sealBytes(doc, "correct horse", sealed, 100000), "");
  ASSERT_EQ(sealed.size(), seal::kHeader + doc.size() + seal::kTag);
  EXPECT_TRUE(seal::isSealed(sealed));
  EXPECT_EQ(sealed.find("云端"), std::string::npos);
  EXPECT_EQ(seal::openBytes(sealed, "correct horse", plain), "");
  EXPECT_EQ(plain, doc);
  EXPECT_EQ(seal::openBytes(sealed, "correct horsf", plain), seal::kWrongPassphrase);
  EXPECT_EQ(plain, "");
  // Two copies of one document share neither salt nor nonce.
  std::string again;
  ASSERT_EQ(seal::sealBytes(doc, "correct horse", again, 100000), "");
  EXPECT_NE(again.substr(14, 28), sealed.substr(14, 28));
  // A changed byte anywhere: the salt, nonce, text or tag fail the tag; the
  // magic, version or key derivation say it is no copy of ours.
  for (size_t at : {size_t{0}, size_t{8}, size_t{9}, size_t{13}, size_t{20}, size_t{35}, size_t{45}, sealed.size() - 1}) {
    std::string bent = sealed;
    bent[at] = static_cast<char>(bent[at] ^ 0x01);
    std::string err = seal::openBytes(bent, "correct horse", plain);
    EXPECT_NE(err, "") << at;
    EXPECT_EQ(plain, "") << at;
  }
  EXPECT_NE(seal::openBytes(sealed.substr(0, sealed.size() - 1), "correct horse", plain), "");
  std::string weak;
  ASSERT_EQ(seal::sealBytes(doc, "p", weak, 1000), "");
  EXPECT_EQ(seal::openBytes(weak, "p", plain), "云端副本已损坏或不是备份文件");
}
