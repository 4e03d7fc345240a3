/*
 * Checks the generated application context against fixed expectations: package and window values,
 * the updater plugin section and its parser, which plugin calls the page may make from which
 * window, glob matching, and how invoked commands answer or fail. Each test builds its own context
 * with generated_context({}), so no state is shared between them. Dispatch cases go through a
 * local helper that runs the handler inline and turns an unclaimed name into the not-found
 * rejection, so each case can be checked for a single recorded answer.
 */
#include <gtest/gtest.h>

#include "app/config.hpp"
#include "app/dispatch.hpp"
#include "app/permissions.hpp"
#include "update/updater_settings.hpp"
#include "support/test_support.hpp"

using namespace velq;

TEST(Config, FixedValues) {
  const AppConfig c = generated_context({});
  EXPECT_EQ(c.package.product_name, "Velquarion Audio");
  EXPECT_EQ(c.package.identifier, "com.velquarion.audio");
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Velquarion Audio");
  // The four sizes are compared as one tuple, so a mismatch prints all of them together.
  EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(900, 640, 720, 520));
  EXPECT_EQ(c.window_icon_rgba.size(), 4096u);
  EXPECT_EQ(c.asset_protocol_scope, std::vector<std::string>{"**"});
  EXPECT_FALSE(c.csp.has_value());
}

TEST(Config, UpdaterSection) {
  const AppConfig c = generated_context({});
  const auto& u = c.plugins.at("updater");
  // Only the key's length is pinned here, not its content.
  EXPECT_EQ(u.at("pubkey").get<std::string>().size(), 152u);
  // The endpoint is checked by its suffix alone, so the host part in front of it is free to
  // change.
  EXPECT_TRUE(u.at("endpoints")[0].get<std::string>().ends_with(
      "/velquarion-audio/releases/latest/download/latest.json"));
  auto parsed = parse_updater_settings(u);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->install_mode, "passive");

  // Three inputs that must be refused: JSON null, an object with no endpoints, and one whose
  // windows object has no installMode.
  for (const char* bad : {R"(null)", R"({"pubkey":"x","windows":{"installMode":"passive"}})",
                          R"({"endpoints":["http://a/latest.json"],"pubkey":"x","windows":{}})"})
    EXPECT_FALSE(parse_updater_settings(nlohmann::json::parse(bad)).ok()) << bad;
  // A copy of the real, valid section with only windows removed must fail too, so the windows part
  // is required rather than defaulted.
  auto no_windows = u;
  no_windows.erase("windows");
  EXPECT_FALSE(parse_updater_settings(no_windows).ok());
}

// Every case asks on behalf of the window labelled main; for open_url the arguments decide, with
// https and mailto admitted and file and javascript addresses refused.
TEST(Permissions, WhatThePageMayCall) {
  const AppConfig c = generated_context({});
  struct Case {
    const char* name;
    const char* args;
    bool allowed;
  } cases[] = {
      {"plugin:process|restart", "{}", true},
      {"plugin:process|exit", R"({"code":0})", false},
      {"plugin:opener|open_url", R"({"url":"https://example.org/docs/"})", true},
      {"plugin:opener|open_url", R"({"url":"mailto:a@b.c"})", true},
      {"plugin:opener|open_url", R"({"url":"file:///etc/passwd"})", false},
      {"plugin:opener|open_url", R"j({"url":"javascript:alert(1)"})j", false},
      {"plugin:opener|reveal_item_in_dir", R"({"path":"/tmp"})", true},
      {"plugin:shell|spawn", R"({"program":"sh"})", false},
      {"plugin:window|set_theme", R"({"theme":"dark"})", true},
      {"plugin:window|set_title", R"({"title":"x"})", false},
      {"plugin:app|version", "{}", true},
      {"plugin:dialog|open", "{}", true},
      {"plugin:event|listen", R"({"event":"job-progress"})", true},
  };
  for (const Case& k : cases) {
    auto call = parse_plugin_call(k.name);
    ASSERT_TRUE(call) << k.name;
    EXPECT_EQ(check_permission(c, "main", *call, nlohmann::json::parse(k.args)).ok(), k.allowed) << k.name << k.args;
  }
  // The same call that main may make is refused for a window labelled other, so a grant belongs to
  // a window label.
  EXPECT_FALSE(check_permission(c, "other", *parse_plugin_call("plugin:app|version"), {}).ok());
  EXPECT_EQ(check_permission(c, "main", *parse_plugin_call("plugin:process|exit"), {}).error(),
            "plugin:process|exit is not allowed");
  // Names without the plugin: prefix, or with an empty plugin part, yield no plugin call.
  EXPECT_FALSE(parse_plugin_call("run_job"));
  EXPECT_FALSE(parse_plugin_call("plugin:|x"));
}

// A star may match nothing, matching must backtrack to a later b, the pattern has to reach the end
// of the text, and a double star crosses slashes.
TEST(Permissions, GlobMatch) {
  EXPECT_TRUE(glob_match("https://*", "https://"));
  EXPECT_TRUE(glob_match("a*b*c", "aXbYbc"));
  EXPECT_FALSE(glob_match("a*b", "aXbY"));
  EXPECT_TRUE(glob_match("**", "/any/path"));
}

namespace {

// The executor passed to handle_invoke runs the task at once, so any answer is recorded before
// this returns; when no handler claims the name, the not-found text is rejected here instead.
std::shared_ptr<test::RecordingResponder> call(const std::string& name, const std::string& args) {
  auto r = std::make_shared<test::RecordingResponder>();
  Call c{name, test::json_args(args), r, std::make_shared<test::RecordingApp>()};
  const bool handled = handle_invoke(std::move(c), [](std::function<void()> f) { f(); });
  if (!handled) r->reject(command_not_found_text(name));
  return r;
}

}  // namespace

// The fixture holds a file, a link to it, a dangling link, a directory and a missing path; only
// the file and the link that reaches it count as existing. Command names are matched
// case-sensitively, and extra keys given to dev_start are ignored.
TEST(Dispatch, AnswersAndFailureTexts) {
  test::TempDir dir;
  test::write_file(dir / "a.wav", "x");
  std::filesystem::create_symlink(dir / "a.wav", dir / "link.wav");
  std::filesystem::create_symlink(dir / "missing.wav", dir / "dangling.wav");
  std::filesystem::create_directory(dir / "folder.wav");
  const std::string paths = "[\"" + (dir / "a.wav").string() + "\",\"" + (dir / "link.wav").string() + "\",\"" +
                            (dir / "folder.wav").string() + "\",\"" + (dir / "nope.wav").string() + "\",\"" +
                            (dir / "dangling.wav").string() + "\"]";

  struct Case {
    std::string name, args;
    std::optional<std::string> json, error;
  } cases[] = {
      {"dev_start", "{}", R"({"files":[],"action":null,"look":null,"marks":[]})", {}},
      {"dev_start", R"({"x":[1,2]})", R"({"files":[],"action":null,"look":null,"marks":[]})", {}},
      {"files_exist", R"({"paths":[]})", "[]", {}},
      {"files_exist", R"({"paths":)" + paths + "}", "[true,true,false,false,false]", {}},
      {"files_exist", "{}", {}, "invalid args `paths` for command `files_exist`: command files_exist missing required key paths"},
      {"files_exist", R"({"paths":["a",1]})", {}, "invalid args `paths` for command `files_exist`: invalid type: integer `1`, expected a string"},
      {"files_exist", R"({"paths":{"a":1}})", {}, "invalid args `paths` for command `files_exist`: invalid type: map, expected a sequence"},
      {"files_exist", R"({"paths":null})", {}, "invalid args `paths` for command `files_exist`: invalid type: null, expected a sequence"},
      {"files_exist", R"({"paths":[true]})", {}, "invalid args `paths` for command `files_exist`: invalid type: boolean `true`, expected a string"},
      {"files_exist", R"({"paths":[1.5]})", {}, "invalid args `paths` for command `files_exist`: invalid type: floating point `1.5`, expected a string"},
      {"Check_tools", "{}", {}, "Command Check_tools not found"},
      {"nope", "{}", {}, "Command nope not found"},
  };
  for (const Case& k : cases) {
    auto r = call(k.name, k.args);
    // Waits for the answer before checking, and fails the case if none arrives.
    ASSERT_TRUE(r->wait(10)) << k.name;
    EXPECT_EQ(r->answers, 1);
    EXPECT_EQ(r->json, k.json) << k.name << " " << k.args;
    EXPECT_EQ(r->error, k.error) << k.name << " " << k.args;
  }
}

// A bytes payload is still claimed by files_exist, but it is rejected with a text that names the
// key that needed a JSON value; no app is passed.
TEST(Dispatch, BytesPayloadIsRefusedByName) {
  auto r = std::make_shared<test::RecordingResponder>();
  Payload bytes;
  bytes.is_bytes = true;
  ASSERT_TRUE(handle_invoke(Call{"files_exist", bytes, r, nullptr}, [](std::function<void()> f) { f(); }));
  EXPECT_EQ(r->error, "invalid args `paths` for command `files_exist`: command files_exist expected a value for "
                      "key paths but the IPC call used a bytes payload");
}
