/*
 * Tests the text that describe_value gives for each JSON kind, and the error messages of the
 * argument decoders, using payloads built with json_args.
 */
#include <gtest/gtest.h>

#include "ipc/args.hpp"
#include "support/test_support.hpp"

using namespace velq;
using velq::test::json_args;

TEST(DescribeValue, NamesEachKind) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"5", "integer `5`"},
      {"-3", "integer `-3`"},
      {"50.0", "floating point `50.0`"},
      {"0.25", "floating point `0.25`"},
      {"1e21", "floating point `1000000000000000000000.0`"},
      {R"("x")", R"(string "x")"},
      {R"("a\"b\n")", R"(string "a\"b\n")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  // Floats keep a decimal point even when whole, and 1e21 is written out in full rather than in
  // exponent form.
  for (auto [json, text] : cases) EXPECT_EQ(describe_value(Json::parse(json)), text) << json;
}

// Strings reach the error texts as the one UTF-8 decoder reads them: a byte that does not continue
// its sequence is never swallowed into a made-up character.
TEST(DescribeValue, QuotesStringsByTheUtf8Decoder) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xC3\xA9 \xF0\x9F\x8E\xB5", "string \"caf\xC3\xA9 \xF0\x9F\x8E\xB5\""},
      {"\x1B\xC2\x85", "string \"\\u{1b}\\u{85}\""},
      {"\xC3(", "string \"\xEF\xBF\xBD(\""},
      {"\xE2\x82\"", "string \"\xEF\xBF\xBD\\\"\""},
      {"\xF0\x9F\x8E", "string \"\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "string \"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& [raw, text] : cases) EXPECT_EQ(describe_value(Json(raw)), text) << testing::PrintToString(raw);
}

// A non-map payload is reported as a missing key, and a bytes payload gets its own message. An
// explicit null for an optional key decodes to an empty optional, not to an error.
TEST(ArgDecoding, FailureTexts) {
  EXPECT_EQ(arg_string(json_args(R"({"path":5})"), "is_audio_file", "path").error(),
            "invalid args `path` for command `is_audio_file`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(arg_string(json_args(R"([1])"), "x", "path").error(),
            "invalid args `path` for command `x`: command x missing required key path");
  Payload bytes;
  bytes.is_bytes = true;
  EXPECT_EQ(arg_string(bytes, "run_job", "id").error(),
            "invalid args `id` for command `run_job`: command run_job expected a value for key id but the IPC "
            "call used a bytes payload");
  EXPECT_EQ(arg_string_list(json_args(R"({"paths":"a"})"), "files_exist", "paths").error(),
            "invalid args `paths` for command `files_exist`: invalid type: string \"a\", expected a sequence");
  auto none = arg_optional_string(json_args(R"({"namePattern":null})"), "run_job", "namePattern");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}
