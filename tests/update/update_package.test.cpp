// Signatures, the package reader and the installer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "update/archive.hpp"
#include "update/install.hpp"
#include "update/signature.hpp"
#include "update_fixtures.hpp"

using namespace velq;
using namespace velq::update;
using velq::test::read_file;
using velq::test::TarEntry;
using velq::test::TempDir;
using velq::test::write_file;
using velq::test::write_tar_gz;
namespace fs = std::filesystem;

namespace {

// Parses the signature field, writes data to a fresh file and checks it, since verify_file works
// on a path; a parse failure returns that error without writing.
Status verify(const std::string& field, const PublicKey& key, const std::string& data) {
  auto sig = parse_signature(field);
  if (!sig) return std::move(sig).take_error();
  TempDir dir;
  write_file(dir / "package", data);
  return verify_file(*sig, key, dir / "package");
}

}  // namespace

TEST(UpdateSignature, GoodFileVerifiesInBothForms) {
  test::TestKey key;
  // Non-text bytes plus 100000 bytes make sure the whole of a larger file is covered, not just its
  // start.
  const std::string data = "package bytes \x01\x02" + std::string(100000, 'x');
  for (bool prehashed : {true, false}) {
    // Both the helper and a direct parse and verify_file on another file name must accept each
    // form; the streamed flag shows which form failed.
    EXPECT_TRUE(verify(key.sign(data, prehashed), key.public_key(), data).ok()) << prehashed;
    TempDir dir;
    write_file(dir / "p.tar.gz", data);
    auto sig = parse_signature(key.sign(data, prehashed));
    ASSERT_TRUE(sig.ok());
    auto s = verify_file(*sig, key.public_key(), dir / "p.tar.gz");
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error());
  }
}

TEST(UpdateSignature, RefusesEverythingElse) {
  test::TestKey key;
  const std::string data = "the real package";
  struct Case {
    const char* what;
    std::string field;
    PublicKey key;
    std::string data;
    std::string error;
  };
  test::TestKey other;
  // Another key given our key id gets past the id lookup, so only the signature checks can refuse
  // it.
  PublicKey other_key_same_id = other.public_key();
  other_key_same_id.key_id = key.public_key().key_id;
  PublicKey wrong_id = key.public_key();
  // Flipping the low bit of the first id byte makes an id that matches no known key.
  wrong_id.key_id[0] ^= 1;
  const std::vector<Case> cases = {
      {"tampered file", key.sign(data), key.public_key(), "the real packagE",
       "The update's signature does not match the downloaded package"},
      {"tampered file, unhashed form", key.sign(data, false), key.public_key(), data + "!",
       "The update's signature does not match the downloaded package"},
      {"wrong key id", key.sign(data), wrong_id, data, "The update is signed with an unknown key"},
      {"another key under our id", key.sign(data), other_key_same_id, data,
       "The update's signature comment does not verify"},
      {"edited trusted comment", key.sign(data, true, "timestamp:1 file:pkg", "timestamp:2 file:pkg"),
       key.public_key(), data, "The update's signature comment does not verify"},
      {"not base64", "%%%", key.public_key(), data, "The update's signature is malformed"},
      {"not a signature text", test::b64("hello\nworld\n"), key.public_key(), data,
       "The update's signature is malformed"},
      {"empty", "", key.public_key(), data, "The update's signature is malformed"},
  };
  // Each case must fail with exactly its message, so a refusal for the wrong reason also fails the
  // test.
  for (const Case& c : cases) {
    auto s = verify(c.field, c.key, c.data);
    ASSERT_FALSE(s.ok()) << c.what;
    EXPECT_EQ(s.error(), c.error) << c.what;
  }
}

TEST(UpdateSignature, BindsTheRelease) {
  test::TestKey key;
  const std::string file = "velquarion-audio-1.2.0-linux-x86_64.tar.gz";
  struct Case {
    const char* what;
    std::string trusted;
    std::string announced;
    // An empty error marks a case that check_release must accept.
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"what the signing script writes", "timestamp:1\tfile:" + file + "\tversion:1.2.0", "1.2.0", ""},
      {"items in any order, spaces", "version:1.2.0 timestamp:1 file:" + file, "v1.2.0", ""},
      {"an older release", "timestamp:1\tfile:" + file + "\tversion:1.0.0", "1.2.0",
       "The update's signature is for version 1.0.0, not the announced 1.2.0"},
      {"build metadata differs", "file:" + file + " version:1.2.0+a", "1.2.0+b",
       "The update's signature is for version 1.2.0+a, not the announced 1.2.0+b"},
      {"the running version", "file:" + file + " version:1.1.0", "1.1.0",
       "The update's version 1.1.0 is not newer than the running 1.1.0"},
      {"a pre-release of the running version", "file:" + file + " version:1.1.0-rc.1", "1.1.0-rc.1",
       "The update's version 1.1.0-rc.1 is not newer than the running 1.1.0"},
      {"no version", "timestamp:1\tfile:" + file, "1.2.0",
       "The update's signature does not name its version, so it is refused"},
      {"a look-alike item", "timestamp:1 file:" + file + " myversion:1.2.0", "1.2.0",
       "The update's signature does not name its version, so it is refused"},
      {"no file", "timestamp:1 version:1.2.0", "1.2.0",
       "The update's signature does not name its file, so it is refused"},
      {"another file", "file:velquarion-audio-1.2.0-linux-aarch64.tar.gz version:1.2.0", "1.2.0",
       "The update's signature is for the file velquarion-audio-1.2.0-linux-aarch64.tar.gz, not " + file},
  };
  for (const Case& c : cases) {
    // Only the trusted comment matters here, so the signed data is just "pkg".
    auto sig = parse_signature(key.sign("pkg", true, c.trusted));
    ASSERT_TRUE(sig.ok()) << c.what;
    // Asserting the comment signature first means any later failure comes from the release checks
    // alone.
    ASSERT_TRUE(verify_comment(*sig, key.public_key()).ok()) << c.what;
    // Arguments are the signature, the manifest's announced version, the expected file name and
    // the running version.
    auto s = check_release(*sig, c.announced, file, "1.1.0");
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << c.what << ": " << s.error();
    } else {
      ASSERT_FALSE(s.ok()) << c.what;
      EXPECT_EQ(s.error(), c.error) << c.what;
    }
  }
}

TEST(UpdateArchive, ExtractsFilesFoldersAndModes) {
  TempDir dir;
  const std::string big(70000, 'b');
  // The "./" prefix is dropped: "./lib/data.bin" lands at out/lib/data.bin.
  write_tar_gz(dir / "p.tar.gz", {{"./", "", '5', 0755},
                                  {"./velquarion-audio", "#!/bin/sh\necho new\n", '0', 0755},
                                  {"./lib/", "", '5', 0755},
                                  {"./lib/data.bin", big, '0', 0644},
                                  {"./empty", "", '0', 0644}});
  fs::create_directory(dir / "out");
  auto s = extract_tar_gz(dir / "p.tar.gz", dir / "out");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(read_file(dir / "out/velquarion-audio"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(read_file(dir / "out/lib/data.bin"), big);
  EXPECT_EQ(fs::file_size(dir / "out/empty"), 0u);
  // Mode 0755 must give the owner execute bit and 0644 must not.
  EXPECT_NE(fs::status(dir / "out/velquarion-audio").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status(dir / "out/lib/data.bin").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST(UpdateArchive, ReadsWhatTarWrites) {
  // Long names go through GNU or pax extension records.
  TempDir dir;
  // 150 characters exceed the 100-byte name field, so tar must store the name in an extension
  // record.
  const std::string long_name(150, 'n');
  write_file(dir / "src/velquarion-audio", "program");
  write_file(dir / ("src/" + long_name), "long");
  // Archives come from the system tar in both formats, run inside src so members are named
  // relative to it.
  ASSERT_EQ(test::sh("cd '" + (dir / "src").string() + "' && tar --format=pax -czf ../pax.tar.gz . && tar --format=gnu -czf ../gnu.tar.gz ."), 0);
  for (const char* name : {"pax.tar.gz", "gnu.tar.gz"}) {
    const fs::path out = dir / (std::string(name) + ".out");
    fs::create_directory(out);
    auto s = extract_tar_gz(dir / name, out);
    ASSERT_TRUE(s.ok()) << name << ": " << s.error();
    EXPECT_EQ(read_file(out / long_name), "long") << name;
    EXPECT_EQ(read_file(out / "velquarion-audio"), "program") << name;
  }
}

TEST(UpdateArchive, RefusesUnsafeOrDamagedPackages) {
  struct Case {
    const char* what;
    std::string archive;  // gzip bytes
    std::string error_start;
  };
  using test::gzip;
  using test::tar_of;
  const std::string good = tar_of({{"velquarion-audio", "program"}});
  std::string bad_sum = good;
  // Changing the first name byte after the checksum was computed leaves the stored checksum wrong.
  bad_sum[0] = 'w';
  const std::vector<Case> cases = {
      {"absolute path", gzip(tar_of({{"/tmp/evil", "x"}})), "The update package holds an unsafe path: /tmp/evil"},
      {"parent step", gzip(tar_of({{"a/../../evil", "x"}})), "The update package holds an unsafe path: a/../../evil"},
      {"bare parent", gzip(tar_of({{"..", "", '5'}})), "The update package holds an unsafe path: .."},
      {"symbolic link", gzip(tar_of({{"lib", "", '2', 0777, "/etc"}, {"lib/passwd", "x"}})),
       "The update package holds a link, which is not allowed: lib"},
      {"hard link", gzip(tar_of({{"x", "", '1', 0644, "/etc/passwd"}})), "The update package holds a link"},
      {"device", gzip(tar_of({{"dev", "", '3'}})), "The update package holds a special file"},
      {"checksum", gzip(bad_sum), "The update package is damaged: a header's checksum does not match"},
      {"cut short in a file", gzip(good.substr(0, 520)), "The update package is damaged"},
      {"no end blocks", gzip(tar_of({{"velquarion-audio", "program"}}, false)), "The update package is damaged"},
      {"not gzip", good, "The update package is damaged"},
      {"empty archive", gzip(std::string(1024, '\0')), "The update package is damaged: it is empty"},
      {"same file twice", gzip(tar_of({{"a", "1"}, {"a", "2"}})), "The update package is damaged: it holds a twice"},
      // A pax record length near 2^64 once wrapped the read position back to the start.
      {"pax length wraps", gzip(tar_of({{"PaxHeader", "11 path=ab\n18446744073709551605 path=x\n", 'x'}, {"f", "x"}})),
       "The update package is damaged: an extended header is malformed"},
      {"pax length past the end", gzip(tar_of({{"PaxHeader", "99 path=ab\n", 'x'}, {"f", "x"}})),
       "The update package is damaged: an extended header is malformed"},
      {"pax length shorter than its head", gzip(tar_of({{"PaxHeader", "3 path=ab\n", 'x'}, {"f", "x"}})),
       "The update package is damaged: an extended header is malformed"},
      {"pax length of digits only", gzip(tar_of({{"PaxHeader", "184467440737095516150000", 'x'}, {"f", "x"}})),
       "The update package is damaged: an extended header is malformed"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "p.tar.gz", c.archive);
    fs::create_directory(dir / "out");
    auto s = extract_tar_gz(dir / "p.tar.gz", dir / "out");
    ASSERT_FALSE(s.ok()) << c.what;
    // Only the start is compared, because some messages go on with details such as the entry name.
    EXPECT_TRUE(s.error().starts_with(c.error_start)) << c.what << ": " << s.error();
    EXPECT_FALSE(fs::exists(dir / "evil")) << c.what;
  }
  // The absolute-path case must not have written to the real /tmp either.
  EXPECT_FALSE(fs::exists("/tmp/evil"));
}

// Each test gets an app folder with three program files and notes.txt, which no package holds.
struct UpdateInstall : ::testing::Test {
  TempDir dir;
  fs::path app() const { return dir / "app"; }
  void SetUp() override {
    write_file(app() / "velquarion-audio", "old program");
    write_file(app() / "deep-filter", "old filter");
    write_file(app() / "velquarion-ffmpeg", "old ffmpeg");
    write_file(app() / "notes.txt", "kept");
  }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(app())) names.push_back(e.path().filename().string());
    // Sorted so listings compare equal whatever order the folder is read in.
    std::sort(names.begin(), names.end());
    return names;
  }
  const std::vector<std::string> kOldListing = {"deep-filter", "notes.txt", "velquarion-audio", "velquarion-ffmpeg"};
};

TEST_F(UpdateInstall, ReplacesTheProgramFiles) {
  write_tar_gz(dir / "p.tar.gz", {{"velquarion-audio", "new program", '0', 0755},
                                  {"deep-filter", "new filter", '0', 0755},
                                  {"velquarion-ffmpeg", "new ffmpeg", '0', 0755}});
  auto s = install_package(dir / "p.tar.gz", app());
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(read_file(app() / "velquarion-audio"), "new program");
  EXPECT_EQ(read_file(app() / "deep-filter"), "new filter");
  EXPECT_EQ(read_file(app() / "velquarion-ffmpeg"), "new ffmpeg");
  EXPECT_NE(fs::status(app() / "velquarion-audio").permissions() & fs::perms::owner_exec, fs::perms::none);
  // Files the package does not hold stay; no working folder is left behind.
  EXPECT_EQ(listing(), kOldListing);
}

TEST_F(UpdateInstall, AcceptsOneTopLevelFolder) {
  // Members under the single top folder are installed straight into the app folder, not into a
  // subfolder named after it.
  write_tar_gz(dir / "p.tar.gz", {{"velquarion-audio-1.2.0/", "", '5', 0755},
                                  {"velquarion-audio-1.2.0/velquarion-audio", "new program", '0', 0755},
                                  {"velquarion-audio-1.2.0/deep-filter", "new filter", '0', 0755}});
  auto s = install_package(dir / "p.tar.gz", app());
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(read_file(app() / "velquarion-audio"), "new program");
  // A file the package leaves out keeps its old content.
  EXPECT_EQ(read_file(app() / "velquarion-ffmpeg"), "old ffmpeg");
  EXPECT_EQ(listing(), kOldListing);
}

TEST_F(UpdateInstall, KeepsTheOldFilesOnFailure) {
  auto expect_untouched = [&](const char* what) {
    EXPECT_EQ(read_file(app() / "velquarion-audio"), "old program") << what;
    EXPECT_EQ(read_file(app() / "deep-filter"), "old filter") << what;
    EXPECT_EQ(read_file(app() / "velquarion-ffmpeg"), "old ffmpeg") << what;
    EXPECT_EQ(listing(), kOldListing) << what;
  };
  // A replacement that fails after others were swapped in: those are swapped back.
  write_tar_gz(dir / "p.tar.gz", {{"velquarion-audio", "new program"},
                                  {"deep-filter", "new filter"},
                                  {"velquarion-ffmpeg", "new ffmpeg"},
                                  {"extra", "new file"}});
  std::vector<std::string> order;
  // The hook is called with each file name before it is swapped in; failing it for one name
  // simulates a write error partway through.
  InstallHooks hooks{[&](const std::string& name) -> Status {
    order.push_back(name);
    if (name == "velquarion-ffmpeg") return fail("disk full");
    return ok_status();
  }};
  auto s = install_package(dir / "p.tar.gz", app(), hooks);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "disk full");
  // The program file is not among the hooked names, so it is not swapped before the failing file;
  // "extra", a new file, must be removed again for the listing to match.
  EXPECT_EQ(order, (std::vector<std::string>{"deep-filter", "extra", "velquarion-ffmpeg"}));
  expect_untouched("failed swap");

  // A package cut short, one with an unsafe entry after good ones, one without the program.
  const std::string whole = test::tar_of({{"deep-filter", std::string(5000, 'f')}, {"velquarion-audio", "new"}});
  // 2048 bytes cut inside the first member's 5000 bytes of data, after its header and 1536 data
  // bytes.
  write_file(dir / "short.tar.gz", test::gzip(whole.substr(0, 2048)));
  EXPECT_FALSE(install_package(dir / "short.tar.gz", app()).ok());
  expect_untouched("cut short");
  // The good entry comes first, yet nothing may be installed once the later unsafe entry is found;
  // from app, ../escape would land at dir/escape.
  write_tar_gz(dir / "unsafe.tar.gz", {{"velquarion-audio", "new"}, {"../escape", "x"}});
  EXPECT_FALSE(install_package(dir / "unsafe.tar.gz", app()).ok());
  expect_untouched("unsafe");
  EXPECT_FALSE(fs::exists(dir / "escape"));
  write_tar_gz(dir / "noprog.tar.gz", {{"deep-filter", "new filter"}});
  auto none = install_package(dir / "noprog.tar.gz", app());
  ASSERT_FALSE(none.ok());
  // A package must hold the program file itself; other files alone are refused.
  EXPECT_EQ(none.error(), "The update package does not hold velquarion-audio");
  expect_untouched("no program");
}
