/*
 * Checks the text that bridge_script builds from a key, an origin, a file base and the command
 * names the app uses. The tests look for the exact const line each value lands in, written as a
 * double-quoted literal with quotes and backslashes escaped. They require that no "@" is left, so
 * no placeholder survives. A value shaped like a later placeholder must not be filled in again,
 * and the script must call only the commands passed in. Past its leading comment, the script must
 * be a single immediately called arrow function that returns early when window.__VELQUARION__ is
 * already set.
 */
#include "shell/bridge_script.hpp"

#include <gtest/gtest.h>

using namespace velq;

namespace {
// Command names for the tests that do not check them.
const BridgeCommands kCommands{"app:listen", "app:unlisten", "app:open"};
}  // namespace

TEST(BridgeScript, FillsEachValueInOnceAsAStringLiteral) {
  struct Case {
    const char* key;
    const char* origin;
    const char* file_base;
    const char* key_line;
    const char* base_line;
  } cases[] = {
      {"00ff", "velq://localhost", "http://127.0.0.1:4000/t", R"(const KEY = "00ff";)",
       R"(const FILE_BASE = "http://127.0.0.1:4000/t";)"},
      {"k", "velq://localhost", "", R"(const KEY = "k";)", R"(const FILE_BASE = "";)"},
      // A quote or backslash in a value cannot end the literal early.
      {"a\"b\\c", "velq://localhost", "x\"; alert(1); \"", R"(const KEY = "a\"b\\c";)",
       R"(const FILE_BASE = "x\"; alert(1); \"";)"},
  };
  for (const Case& c : cases) {
    const std::string script = bridge_script(c.key, c.origin, c.file_base, kCommands);
    // Only the first 200 characters of the script go into the failure message.
    EXPECT_NE(script.find(c.key_line), std::string::npos) << script.substr(0, 200);
    EXPECT_NE(script.find(c.base_line), std::string::npos) << c.file_base;
    EXPECT_NE(script.find(std::string("const ORIGIN = \"") + c.origin + "\";"), std::string::npos);
    EXPECT_EQ(script.find('@'), std::string::npos) << "a placeholder is left";
  }
}

TEST(BridgeScript, CallsTheCommandsTheAppNames) {
  // A value that looks like a later placeholder is not taken for it.
  const std::string script =
      bridge_script("__LISTEN__", "velq://localhost", "__OPEN_URL__", {"a\"|listen", "a|unlisten", "a|open"});
  EXPECT_NE(script.find(R"(const KEY = "__LISTEN__";)"), std::string::npos);
  // The key and file base carry placeholder names, yet each later line still receives its own
  // passed value.
  EXPECT_NE(script.find(R"(const FILE_BASE = "__OPEN_URL__";)"), std::string::npos);
  EXPECT_NE(script.find(R"(const LISTEN = "a\"|listen";)"), std::string::npos);
  EXPECT_NE(script.find(R"(const UNLISTEN = "a|unlisten";)"), std::string::npos);
  EXPECT_NE(script.find(R"(const OPEN_URL = "a|open";)"), std::string::npos);
  EXPECT_NE(script.find("invoke(LISTEN, { __proto__: null, event, handler: id })"), std::string::npos);
  EXPECT_NE(script.find("invoke(UNLISTEN, { __proto__: null, event, eventId: id })"), std::string::npos);
  EXPECT_NE(script.find("invoke(OPEN_URL, { __proto__: null, url })"), std::string::npos);
  EXPECT_EQ(script.find("plugin:"), std::string::npos) << "the script names a command of its own";
}

TEST(BridgeScript, IsOneExpressionThatDefinesTheGlobalOnlyOnce) {
  const std::string script = bridge_script("k", "velq://localhost", "", kCommands);
  // Past its leading comment, the script is a single arrow function called at once.
  const std::string body = script.substr(script.find("\n("));
  EXPECT_TRUE(body.starts_with("\n(() => {\n  'use strict';")) << body.substr(0, 80);
  EXPECT_NE(body.find("\n  if (window.__VELQUARION__) return;\n  const KEY = "), std::string::npos);
  EXPECT_TRUE(script.ends_with("})();\n"));
  // Calls, listeners and the IPC path use the values filled in above.
  EXPECT_NE(script.find("fetchOnce(ORIGIN + '/ipc/' + encode(cmd), { __proto__: null,"), std::string::npos);
  // Incoming deliveries are compared against the filled-in KEY.
  EXPECT_NE(script.find("if (key !== KEY || "), std::string::npos);
}
