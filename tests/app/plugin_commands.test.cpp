/*
 * Exercises PluginCommands, which answers plugin calls on a responder, and permit_call, which
 * decides whether a named call with its arguments is admitted by the config. The Shell is built
 * from a default ShellConfig and handed to PluginCommands but never run, so calls that need a live
 * window or a facility set up later fail with their own texts. bridge_commands gives the names the
 * shell's injected script uses, and the second test ties those names to both the permit and the
 * handler.
 */
#include "app/plugin_commands.hpp"

#include <gtest/gtest.h>

#include "app/build_settings.hpp"
#include "shell/shell.hpp"
#include "support/test_support.hpp"

using namespace velq;

// What the page gets from the plugins that need no window; the shell is made but never run.
TEST(PluginCommands, AnswersWithoutAWindow) {
  const AppConfig config = generated_context({});
  Shell shell(ShellConfig{});
  PluginCommands plugins(config, shell);
  struct Case {
    const char* call;
    const char* args;
    const char* json;   // the answer, or null when the call fails
    const char* error;  // the failure text
  } cases[] = {
      {"plugin:app|version", "{}", "\"" VELQ_VERSION "\"", nullptr},
      {"plugin:app|name", "{}", R"("Velquarion Audio")", nullptr},
      {"plugin:app|register_listener", "{}", nullptr, "app.register_listener is not supported"},
      {"plugin:path|join", "{}", nullptr, "The facility path is not available"},
      {"plugin:updater|check", "{}", nullptr, "The facility updater is not available"},  // before setup
      {"plugin:event|unlisten", "{}", "null", nullptr},
      {"plugin:event|emit", R"({"payload":1})", nullptr, "emit needs an event name"},
      {"plugin:window|set_theme", R"({"theme":"dark"})", nullptr, "The window is gone"},
      {"plugin:opener|reveal_item_in_dir", R"({"path":"relative/x.wav"})", nullptr,
       "reveal_item_in_dir needs an absolute path"},
      {"plugin:opener|reveal_item_in_dir", "{}", nullptr, "reveal_item_in_dir needs an absolute path"},
      {"plugin:dialog|save", "{}", nullptr, "dialog.save is not supported"},
  };
  for (const Case& c : cases) {
    auto r = std::make_shared<test::RecordingResponder>();
    // Each call must get one answer; the value_or placeholders show which side, answer or failure,
    // was filled when a case goes wrong.
    plugins.handle(*parse_plugin_call(c.call), Json::parse(c.args), r);
    ASSERT_EQ(r->answers, 1) << c.call;
    if (c.json) EXPECT_EQ(r->json.value_or("<failed>"), c.json) << c.call;
    else EXPECT_EQ(r->error.value_or("<answered>"), c.error) << c.call;
  }
  // Adding a facility under the name app with a null handler is refused.
  EXPECT_FALSE(plugins.add("app", nullptr));
}

// The commands handed to the shell's script are ones the permit admits and the plugins answer.
TEST(PluginCommands, NamesTheCallsOfTheInjectedScript) {
  const AppConfig config = generated_context({});
  const BridgeCommands names = bridge_commands();
  // The listen, unlisten and open_url names the script uses pass the permit with the arguments the
  // script sends.
  EXPECT_TRUE(permit_call(config, names.listen, R"({"event":"job-progress","handler":1})"_json).ok());
  EXPECT_TRUE(permit_call(config, names.unlisten, R"({"event":"job-progress","eventId":1})"_json).ok());
  EXPECT_TRUE(permit_call(config, names.open_url, R"({"url":"https://example.org/"})"_json).ok());
  Shell shell(ShellConfig{});
  PluginCommands plugins(config, shell);
  auto r = std::make_shared<test::RecordingResponder>();
  plugins.handle(*parse_plugin_call(names.unlisten), R"({"event":"job-progress","eventId":1})"_json, r);
  EXPECT_EQ(r->json.value_or("<failed>"), "null");
}

TEST(Permissions, TheAppsOwnCommandsNeedNoEntry) {
  const AppConfig c = generated_context({});
  // Names without the plugin: prefix pass the permit whatever they are; the open_url refusal
  // spells out the address rule.
  EXPECT_TRUE(permit_call(c, "run_job", {}).ok());
  EXPECT_TRUE(permit_call(c, "no_such_command", {}).ok());  // fails later as not found
  EXPECT_EQ(permit_call(c, "plugin:process|exit", {}).error(), "plugin:process|exit is not allowed");
  EXPECT_EQ(permit_call(c, "plugin:opener|open_url", R"({"url":"file:///etc/passwd"})"_json).error(),
            "Not allowed to open file:///etc/passwd: only web, mail and telephone addresses open");
}
