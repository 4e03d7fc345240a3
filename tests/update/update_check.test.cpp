// Versions, the manifest, addresses and the update check through a fake fetcher.
#include <gtest/gtest.h>

#include <map>

#include "update/updater.hpp"
#include "update/version.hpp"
#include "update_fixtures.hpp"

using namespace velq;
using namespace velq::update;
using velq::test::TempDir;

// is_newer_version(candidate, current) holds only when the candidate is well formed and strictly
// above current.
TEST(UpdateVersion, OnlyANewerVersionIsAnUpdate) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  // A leading "v" is allowed, and build text after "+" is ignored, so "1.1.0+build.7" equals
  // 1.1.0. A pre-release sorts below its release. Pre-release parts compare as numbers when both
  // are numbers, so rc.10 beats rc.9. A word beats a number, and more parts win when the rest is
  // equal. Two or four numbers, a leading zero, a stray prefix, empty text or an empty pre-release
  // are never newer.
  const Case cases[] = {
      {"1.1.1", "1.1.0", true},        {"1.2.0", "1.1.9", true},       {"2.0.0", "1.99.99", true},
      {"1.10.0", "1.9.0", true},       {"1.1.0", "1.1.0", false},      {"1.0.9", "1.1.0", false},
      {"v1.2.0", "1.1.0", true},       {"1.1.0+build.7", "1.1.0", false},
      {"1.2.0-beta.1", "1.1.0", true}, {"1.1.0-rc.1", "1.1.0", false}, {"1.1.0", "1.1.0-rc.1", true},
      {"1.1.0-rc.2", "1.1.0-rc.1", true}, {"1.1.0-rc.10", "1.1.0-rc.9", true},
      {"1.1.0-alpha.beta", "1.1.0-alpha.1", true}, {"1.1.0-alpha.1", "1.1.0-alpha", true},
      {"1.2", "1.1.0", false},         {"1.2.0.0", "1.1.0", false},    {"01.2.0", "1.1.0", false},
      {"x1.2.0", "1.1.0", false},      {"", "1.1.0", false},           {"1.2.0-", "1.1.0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(UpdateManifest, ParsesOurFormat) {
  // A manifest needs a version and a platforms object whose entries each hold a url and a
  // signature; notes and pub_date are text.
  auto m = parse_manifest(R"({"version":"1.2.0","notes":"Faster.","pub_date":"2025-03-01T10:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://dl.example/a.tar.gz","signature":"c2ln"},
                 "linux-aarch64":{"url":"https://dl.example/b.tar.gz","signature":"c2ln"}}})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->version, "1.2.0");
  EXPECT_EQ(m->notes, "Faster.");
  EXPECT_EQ(m->pub_date, "2025-03-01T10:00:00Z");
  EXPECT_EQ(m->platforms.at("linux-x86_64").url, "https://dl.example/a.tar.gz");
  EXPECT_EQ(m->platforms.size(), 2u);

  auto minimal = parse_manifest(R"({"version":"1.2.0","platforms":{}})");
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  // Missing notes default to empty text.
  EXPECT_EQ(minimal->notes, "");

  // Empty text, a non-object, a missing or malformed version, missing platforms, non-string notes
  // and a platform without a signature all get the same message prefix.
  for (const char* bad : {"", "[]", "not json", R"({"platforms":{}})", R"({"version":"soon","platforms":{}})",
                          R"({"version":"1.2.0"})", R"({"version":"1.2.0","notes":3,"platforms":{}})",
                          R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://a"}}})"}) {
    auto r = parse_manifest(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_TRUE(r.error().starts_with("The update manifest is not valid: ")) << r.error();
  }
}

TEST(UpdateAddresses, HttpsOnly) {
  EXPECT_TRUE(require_https("https://dl.example/latest.json").ok());
  // The scheme test ignores letter case.
  EXPECT_TRUE(require_https("HTTPS://dl.example/x").ok());
  // A URL with no host is refused, like plain HTTP, other schemes and a missing scheme.
  for (const char* bad : {"http://dl.example/latest.json", "file:///etc/passwd", "ftp://dl.example/x", "https:///x",
                          "dl.example/latest.json", ""})
    EXPECT_FALSE(require_https(bad).ok()) << bad;

  // A relative target is resolved against the current address, so "../b" from folder "a" reaches
  // the sibling folder.
  auto rel = resolve_redirect("https://dl.example/a/latest.json", "../b/latest.json");
  ASSERT_TRUE(rel.ok()) << rel.error();
  EXPECT_EQ(*rel, "https://dl.example/b/latest.json");
  // An absolute target replaces the address, query included.
  auto abs = resolve_redirect("https://dl.example/x", "https://cdn.example/y?sig=1");
  ASSERT_TRUE(abs.ok());
  EXPECT_EQ(*abs, "https://cdn.example/y?sig=1");
  // A redirect must not downgrade to plain HTTP or leave the web.
  EXPECT_FALSE(resolve_redirect("https://dl.example/x", "http://dl.example/x").ok());
  EXPECT_FALSE(resolve_redirect("https://dl.example/x", "file:///etc/passwd").ok());
}

using test::FakeFetcher;
using test::manifest;
using test::settings_for;

// Each test gets a fresh key, network table and folder.
struct UpdateCheck : ::testing::Test {
  test::TestKey key;
  FakeFetcher::Shared net;
  TempDir dir;
  // Every fetcher the service creates shares net, so bodies or errors set after make still reach
  // later checks. The service runs as version 1.1.0 on linux-x86_64.
  UpdateService make(std::vector<std::string> endpoints = {"https://dl.example/latest.json"}) {
    return UpdateService(settings_for(key, std::move(endpoints)), "1.1.0", "linux-x86_64", dir.path(),
                         [this] { return std::make_unique<FakeFetcher>(net); });
  }
};

TEST_F(UpdateCheck, NewerVersionIsOffered) {
  net.bodies["https://dl.example/latest.json"] = manifest("1.2.0", "https://dl.example/p.tar.gz", "c2ln");
  auto service = make();
  // check gives an error, an empty optional when there is no update, or the offered UpdateInfo.
  auto found = service.check();
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->has_value());
  const UpdateInfo& u = **found;
  EXPECT_EQ(u.version, "1.2.0");
  // ordered_json keeps the keys in written order, so that order can be compared.
  auto record = nlohmann::ordered_json::parse(update_record_json(u));
  std::vector<std::string> keys;
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "currentVersion", "date", "body", "rawJson", "packageManaged"}));
  EXPECT_EQ(record["packageManaged"], false);  // a folder of the test's own
  EXPECT_EQ(record["currentVersion"], "1.1.0");
  EXPECT_EQ(record["date"], "2025-03-01T10:00:00Z");
  EXPECT_EQ(record["body"], "Notes for 1.2.0");
  // rawJson holds the parsed manifest itself, not a string.
  EXPECT_EQ(record["rawJson"]["platforms"]["linux-x86_64"]["url"], "https://dl.example/p.tar.gz");
}

TEST_F(UpdateCheck, SameOrOlderVersionIsNoUpdate) {
  auto service = make();
  // One service is reused for every case: the same version, an older one and a pre-release of the
  // current one all count as no update.
  for (const char* v : {"1.1.0", "1.0.0", "1.1.0-rc.1"}) {
    net.bodies["https://dl.example/latest.json"] = manifest(v, "https://dl.example/p.tar.gz", "c2ln");
    auto found = service.check();
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_FALSE(found->has_value()) << v;
  }
  // Nothing was remembered, so there is nothing to download.
  auto s = service.download(nullptr);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "No update to install: check for updates first");
}

TEST_F(UpdateCheck, FailuresAndFallbackAddresses) {
  // The first address fails, the second answers.
  net.errors["https://a.example/latest.json"] = "The update server answered 503 Service Unavailable";
  net.bodies["https://b.example/latest.json"] = manifest("1.2.0", "https://dl.example/p.tar.gz", "c2ln");
  auto service = make({"https://a.example/latest.json", "https://b.example/latest.json"});
  auto found = service.check();
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(found->has_value());

  // Every address failing gives the last failure's text.
  auto broken = make({"https://a.example/latest.json"});
  auto r = broken.check();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The update server answered 503 Service Unavailable");

  // A manifest without this machine's package, and a damaged manifest.
  net.bodies["https://b.example/latest.json"] = nlohmann::json{{"version", "1.2.0"}, {"platforms", nlohmann::json::object()}}.dump();
  auto other = make({"https://b.example/latest.json"});
  auto none = other.check();
  ASSERT_FALSE(none.ok());
  // The message names the version and the missing platform.
  EXPECT_EQ(none.error(), "Version 1.2.0 has no package for linux-x86_64");
  net.bodies["https://b.example/latest.json"] = "<html>";
  // A body that is not JSON is refused too.
  EXPECT_FALSE(other.check().ok());

  // An oversized answer is cut off.
  net.bodies["https://b.example/latest.json"] = std::string(kMaxManifestBytes + 1, ' ');
  auto big = other.check();
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "The update manifest is too large");
}
