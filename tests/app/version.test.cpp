#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "app/build_settings.hpp"
#include "app/config.hpp"
#include "support/test_support.hpp"

using namespace velq;
using velq::test::read_file;

// The version is written once, in CMakeLists.txt's project(); these are the places that once held
// copies of their own. A copy that drifts makes a package that reports one version and is another.
TEST(OneVersion, EveryPlaceCarriesTheProjectVersion) {
  const std::filesystem::path source = std::filesystem::path(VELQ_TEST_DIR).parent_path();
  const std::filesystem::path build = std::filesystem::path(VELQ_BIN_DIR).parent_path();

  // What the program reports and the updater compares against.
  EXPECT_EQ(generated_context({}).package.version, VELQ_VERSION);

  // The page asks the program for the version; its package files need none, and hold no other.
  const auto none_or_same = [](const nlohmann::json& manifest, const char* where) {
    if (manifest.contains("version")) {
      EXPECT_EQ(manifest["version"], VELQ_VERSION) << where;
    }
  };
  const auto lock = nlohmann::json::parse(read_file(source / "web/package-lock.json"));
  none_or_same(nlohmann::json::parse(read_file(source / "web/package.json")), "web/package.json");
  none_or_same(lock, "web/package-lock.json");
  none_or_same(lock.at("packages").at(""), "web/package-lock.json, its root package");

  // The AppStream metadata of the package: its newest release is this one.
  const std::string metainfo = read_file(build / "packaging/com.velquarion.audio.metainfo.xml");
  std::smatch release;
  ASSERT_TRUE(std::regex_search(metainfo, release, std::regex(R"re(<release\b[^>]*\bversion="([^"]*)")re")))
      << metainfo;
  EXPECT_EQ(release[1], VELQ_VERSION) << "the newest release of the metadata";
}
