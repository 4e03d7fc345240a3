// Download and install through the updater service, with the network replaced by a fake fetcher.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include "update/updater.hpp"
#include "update_fixtures.hpp"

using namespace velq;
using namespace velq::update;
using velq::test::FakeFetcher;
using velq::test::read_file;
using velq::test::TempDir;
using velq::test::write_file;
namespace fs = std::filesystem;

namespace {

const std::string kManifestUrl = "https://dl.example/latest.json";
// The last path part of this address is the file named in TestKey::sign's default trusted comment,
// so check_release accepts packages served here.
const std::string kPackageUrl = "https://dl.example/velquarion-audio-1.2.0.tar.gz";

}  // namespace

struct UpdateDownload : ::testing::Test {
  test::TestKey key;
  FakeFetcher::Shared net;
  TempDir dir;
  std::vector<std::string> events;
  // Collects every event the service emits, as JSON text, in order.
  Emit emit = [this](std::string payload) { events.push_back(std::move(payload)); };
  // The package holds the program file and a 3500-byte second file, both executable.
  std::string package = test::gzip(test::tar_of({{"velquarion-audio", "new program", '0', 0755},
                                                 {"deep-filter", std::string(3500, 'f'), '0', 0755}}));

  fs::path app() const { return dir / "app"; }
  void SetUp() override {
    write_file(app() / "velquarion-audio", "old program");
    write_file(app() / "deep-filter", "old filter");
  }
  // Publishes `body` as the package with `signature` in the manifest.
  void publish(const std::string& body, const std::string& signature, const std::string& url = kPackageUrl) {
    // Replaces both bodies, so each publish call overrides what an earlier case served.
    net.bodies[kManifestUrl] = test::manifest("1.2.0", url, signature);
    net.bodies[url] = body;
  }
  std::unique_ptr<UpdateService> service() {
    // Running version 1.1.0 on the manifest's platform; each fetcher the service asks for is a
    // fresh FakeFetcher over the shared net tables.
    return std::make_unique<UpdateService>(test::settings_for(key, {kManifestUrl}), "1.1.0", "linux-x86_64", app(),
                                           [this] { return std::make_unique<FakeFetcher>(net); });
  }
  void expect_old_files() {
    EXPECT_EQ(read_file(app() / "velquarion-audio"), "old program");
    EXPECT_EQ(read_file(app() / "deep-filter"), "old filter");
  }
};

TEST_F(UpdateDownload, InstallsAVerifiedPackageWithProgress) {
  publish(package, key.sign(package));
  auto s = service();
  ASSERT_TRUE(s->check().ok());
  auto done = s->download_and_install(emit);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_file(app() / "velquarion-audio"), "new program");
  EXPECT_EQ(read_file(app() / "deep-filter"), std::string(3500, 'f'));

  // At least a Started, one Progress and a Finished event.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), R"({"event":"Started","data":{"contentLength":)" + std::to_string(package.size()) + "}}");
  EXPECT_EQ(events.back(), R"({"event":"Finished"})");
  size_t received = 0;
  // The events between the first and the last must all be Progress, and their chunk lengths must
  // add up to the body size.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    auto j = nlohmann::json::parse(events[i]);
    EXPECT_EQ(j["event"], "Progress");
    received += j["data"]["chunkLength"].get<size_t>();
  }
  EXPECT_EQ(received, package.size());
}

TEST_F(UpdateDownload, UnknownLengthAndSeparateSteps) {
  // The unhashed signature form, with no length given to the start callback.
  publish(package, key.sign(package, false));
  net.give_length = false;
  auto s = service();
  ASSERT_TRUE(s->check().ok());
  // Installing before any download must be refused.
  auto installed_early = s->install();
  ASSERT_FALSE(installed_early.ok());
  EXPECT_EQ(installed_early.error(), "No downloaded update to install: download it first");
  ASSERT_TRUE(s->download(emit).ok());
  // An unknown length is reported as JSON null.
  EXPECT_EQ(events.front(), R"({"event":"Started","data":{"contentLength":null}})");
  expect_old_files();  // downloading alone installs nothing
  ASSERT_TRUE(s->install().ok());
  EXPECT_EQ(read_file(app() / "velquarion-audio"), "new program");
}

TEST_F(UpdateDownload, NeverInstallsAnUnverifiedPackage) {
  struct Case {
    const char* what;
    std::string served;
    std::string signature;
    std::string error;
    bool downloaded;  // whether the refusal came only after the download
  };
  std::string tampered = package;
  // Flipping bit 0x20 of the middle byte breaks the package while its signature stays well-formed.
  tampered[tampered.size() / 2] ^= 0x20;
  test::TestKey stranger;
  // A genuine, correctly signed older release, served under a manifest that announces 1.2.0.
  const std::string old_release = test::gzip(test::tar_of({{"velquarion-audio", "release 1.0.0", '0', 0755}}));
  const std::string old_comment = "timestamp:1\tfile:velquarion-audio-1.0.0.tar.gz\tversion:1.0.0";
  const std::vector<Case> cases = {
      {"tampered package", tampered, key.sign(package), "The update's signature does not match the downloaded package",
       true},
      {"signed by another key", package, stranger.sign(package), "The update is signed with an unknown key", false},
      {"edited trusted comment", package, key.sign(package, true, "file:a", "file:b"),
       "The update's signature comment does not verify", false},
      {"no signature", package, "", "The update's signature is malformed", false},
      {"older release under a newer manifest", old_release, key.sign(old_release, true, old_comment),
       "The update's signature is for version 1.0.0, not the announced 1.2.0", false},
      {"older release renamed to the new file", old_release,
       key.sign(old_release, true, "timestamp:1\tfile:velquarion-audio-1.2.0.tar.gz\tversion:1.0.0"),
       "The update's signature is for version 1.0.0, not the announced 1.2.0", false},
      {"signature without a version", package,
       key.sign(package, true, "timestamp:1\tfile:velquarion-audio-1.2.0.tar.gz"),
       "The update's signature does not name its version, so it is refused", false},
  };
  for (const Case& c : cases) {
    publish(c.served, c.signature);
    events.clear();
    // Cleared per case, so the last request shows whether this case fetched the package.
    net.requested.clear();
    auto s = service();
    ASSERT_TRUE(s->check().ok()) << c.what;
    auto r = s->download_and_install(emit);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    // downloaded is true only when the package was the last address requested.
    EXPECT_EQ(net.requested.back() == kPackageUrl, c.downloaded) << c.what;
    expect_old_files();
  }
}

TEST_F(UpdateDownload, RefusesPlainHttpAndFailedDownloads) {
  publish(package, key.sign(package), "http://dl.example/p.tar.gz");
  auto s = service();
  ASSERT_TRUE(s->check().ok());
  auto r = s->download_and_install(emit);
  ASSERT_FALSE(r.ok());
  // The http address is refused before any event is emitted.
  EXPECT_EQ(r.error(), "Updates are only fetched over https://, not from http://dl.example/p.tar.gz");
  EXPECT_TRUE(events.empty());

  publish(package, key.sign(package));
  net.errors[kPackageUrl] = "Connection timed out";
  // Checking again on the same service picks up the republished manifest before the failing
  // download.
  ASSERT_TRUE(s->check().ok());
  auto timed_out = s->download_and_install(emit);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error(), "Connection timed out");
  expect_old_files();

  // A version other than the one found is refused.
  net.errors.clear();
  // Asking for a version other than the one check found is refused by name.
  auto other = s->download_and_install(emit, "9.9.9");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "Version 9.9.9 is not the update that was found (1.2.0)");
}

// A fetcher that holds the download until released, to overlap two installs.
class GateFetcher : public Fetcher {
 public:
  GateFetcher(FakeFetcher::Shared& net, std::promise<void>& entered, std::shared_future<void> go)
      : inner_(net), entered_(entered), go_(std::move(go)) {}
  Status get(const std::string& url, const OnStart& on_start, const Sink& sink) override {
    if (url == kPackageUrl) {
      // The promise can be set once only, so a second install reaching the package fetch would
      // throw; the service must refuse it before then.
      entered_.set_value();
      // Blocks until the test releases the shared gate.
      go_.wait();
    }
    return inner_.get(url, on_start, sink);
  }

 private:
  FakeFetcher inner_;
  std::promise<void>& entered_;
  std::shared_future<void> go_;
};

TEST_F(UpdateDownload, OneInstallAtATime) {
  publish(package, key.sign(package));
  std::promise<void> entered, go;
  std::shared_future<void> gate = go.get_future().share();
  UpdateService s(test::settings_for(key, {kManifestUrl}), "1.1.0", "linux-x86_64", app(),
                  [&]() -> std::unique_ptr<Fetcher> {
                    return std::make_unique<GateFetcher>(net, entered, gate);
                  });
  ASSERT_TRUE(s.check().ok());
  // Starts as a failure, so a first install that never ran cannot pass.
  Status first = fail("not run");
  std::thread t([&] { first = s.download_and_install(nullptr); });
  // Waits until the first install is inside the package download, holding the service.
  entered.get_future().wait();
  // A null emit is passed, so no events are reported for either call.
  auto second = s.download_and_install(nullptr);
  // The gate is released only after the second call returned, so the overlap is certain.
  go.set_value();
  t.join();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "An update is already being downloaded or installed");
  EXPECT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(read_file(app() / "velquarion-audio"), "new program");
}

TEST_F(UpdateDownload, LeavesAPackageManagedInstallationToItsPackageManager) {
  publish(package, key.sign(package));
  const std::string managed =
      "This installation belongs to the system's package manager and cannot update itself: download version 1.2.0 "
      "from the website and install it the same way";
  const fs::path exe = app() / "velquarion-audio";
  struct Case {
    const char* what;
    fs::path folder;
    std::vector<fs::path> owned;  // what the package manager says it owns
    bool package_managed;
  };
  // A /usr folder counts as package-managed with no owner reported; a package owning some other
  // file of the folder does not make it managed.
  const std::vector<Case> cases = {
      {"its executable belongs to a package", app(), {exe}, true},
      {"under /usr", "/usr/lib/velquarion-audio", {}, true},
      {"portable, a package owns another file of the folder", app(), {app() / "deep-filter"}, false},
  };
  for (const Case& c : cases) {
    net.requested.clear();
    UpdateService s(test::settings_for(key, {kManifestUrl}), "1.1.0", "linux-x86_64", c.folder,
                    [this] { return std::make_unique<FakeFetcher>(net); });
    std::vector<fs::path> asked;
    // Replaces the query to the package manager: a path is owned only if the case lists it, and
    // each asked path is recorded.
    s.set_owner_query([&](const fs::path& file) {
      asked.push_back(file);
      return std::find(c.owned.begin(), c.owned.end(), file) != c.owned.end();
    });
    // The check still reports the new version, and says up front who installs it.
    auto found = s.check();
    ASSERT_TRUE(found.ok() && found->has_value()) << c.what;
    EXPECT_EQ((*found)->package_managed, c.package_managed) << c.what;
    // The update record's JSON carries the same flag as packageManaged.
    EXPECT_EQ(nlohmann::json::parse(update_record_json(**found))["packageManaged"], c.package_managed) << c.what;
    auto r = s.download_and_install(emit);
    if (!c.package_managed) {
      EXPECT_TRUE(r.ok()) << c.what << ": " << r.error();
      // The executable is the first file asked about.
      EXPECT_EQ(asked.front(), exe) << c.what;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), managed) << c.what;
    // A managed installation is refused after the check, with no package request.
    EXPECT_EQ(net.requested, std::vector<std::string>{kManifestUrl}) << c.what;  // nothing downloaded
    expect_old_files();
  }
}

// The real question to dpkg, on this Debian machine: its own program is owned, a file of ours is
// not, and a pattern character in a path is taken literally.
TEST(PackageOwner, AsksDpkgAboutTheExactPath) {
  if (!fs::exists("/usr/bin/dpkg-query")) GTEST_SKIP() << "no dpkg on this machine";
  // The tool's own file is owned; ? and * in the asked path must match literally, not as patterns.
  EXPECT_TRUE(dpkg_owns("/usr/bin/dpkg-query"));
  EXPECT_FALSE(dpkg_owns("/usr/bin/dpkg-quer?"));
  EXPECT_FALSE(dpkg_owns("/usr/bin/*"));
  TempDir dir;
  write_file(dir / "velquarion-audio", "program");
  EXPECT_FALSE(dpkg_owns(dir / "velquarion-audio"));
  // A temporary folder outside /usr with unowned files is not package-managed.
  EXPECT_FALSE(package_managed(dir.path()));
  EXPECT_FALSE(dpkg_owns("relative/velquarion-audio"));
}

TEST_F(UpdateDownload, RefusesAFolderTheUserCannotWrite) {
  publish(package, key.sign(package));
  fs::permissions(app(), fs::perms::owner_read | fs::perms::owner_exec);
  // The process may still be able to write despite the mode bits (as root does), and then the test
  // cannot refuse anything, so it skips.
  const bool writable = ::access(app().c_str(), W_OK) == 0;
  if (writable) {
    fs::permissions(app(), fs::perms::owner_all);
    GTEST_SKIP() << "every folder is writable for this user (root)";
  }
  auto s = service();
  ASSERT_TRUE(s->check().ok());
  auto r = s->download_and_install(emit);
  // Write access is restored before any assertion can end the test early, so the folder can still
  // be cleaned up.
  fs::permissions(app(), fs::perms::owner_all);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "This installation cannot update itself, because its folder " + app().string() +
                           " is not writable: install version 1.2.0 the way it was installed, with the system's "
                           "package manager or by your administrator");
  expect_old_files();
}

// The documented signing step, run on a key made here, yields what the updater accepts, and only
// for the version it names.
TEST_F(UpdateDownload, AcceptsWhatTheSigningScriptSigns) {
  // The repository root is the parent of the test folder; the signing script lives under its
  // scripts folder.
  const fs::path root = fs::path(VELQ_TEST_DIR).parent_path();
  // Named like the file in the package address, which the script's signature names.
  const fs::path pkg = dir / "velquarion-audio-1.2.0.tar.gz";
  write_file(pkg, package);
  const std::string sign = "'" + (root / "scripts/sign-update").string() + "' '" + (dir / "k.sec").string() + "' '" +
                           pkg.string() + "' ";
  // Makes a key pair without a password (-W) in the temporary folder, then signs the same package
  // once for 1.2.0 and once for 1.0.0.
  ASSERT_EQ(test::sh("cd '" + dir.path().string() + "' && minisign -G -W -p k.pub -s k.sec >/dev/null && " + sign +
                     "1.2.0 > new.sig && " + sign + "1.0.0 > old.sig"),
            0);
  auto settings = parse_updater_settings(
      {{"endpoints", nlohmann::json::array({kManifestUrl})}, {"pubkey", test::b64(read_file(dir / "k.pub"))}, {"windows", {{"installMode", "passive"}}}});
  ASSERT_TRUE(settings.ok()) << settings.error();
  // old.sig runs first: if the new signature had already installed, expect_old_files would fail on
  // the second pass.
  for (const char* file : {"old.sig", "new.sig"}) {
    std::string signature = read_file(dir / file);
    signature.pop_back();  // the line end
    publish(package, signature);
    UpdateService s(*settings, "1.1.0", "linux-x86_64", app(), [this] { return std::make_unique<FakeFetcher>(net); });
    ASSERT_TRUE(s.check().ok());
    auto r = s.download_and_install(emit);
    if (std::string(file) == "old.sig") {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "The update's signature is for version 1.0.0, not the announced 1.2.0");
      expect_old_files();
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(read_file(app() / "velquarion-audio"), "new program");
    }
  }
}
