/*
 * Checks is_audio_file and the is_audio_file_command wrapper. is_audio_file decides from the path
 * text alone: it takes the last component, lower-cases the text after its last dot and looks it up
 * in AUDIO_EXTENSIONS. The wrapper reads a "path" argument and answers "true" or "false".
 */
#include "tools/audio_ext.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "tools/commands.hpp"

namespace velq {
namespace {

TEST(IsAudioFile, ByNameAlone) {
  struct Case {
    const char* path;
    bool audio;
  } cases[] = {
      {"song.MP3", true},
      {"live.take2.wav", true},
      {"a/b.flac/", true},
      {"a/b.flac/.", true},
      {"a//b.flac", true},
      {"..ogg", true},  // the last dot is not the first character
      {"/music/x.Opus", true},
      {"x.TA\xE2\x84\xAA", true},  // Kelvin sign lower-cases to k: "tak"
      {"x.ra", true},
      {".wav", false},
      {"wav", false},
      {"song.", false},
      {"song.mp4", false},
      {"song.wav ", false},
      {"", false},
      {"/", false},
      {".", false},
      {"..", false},
      {"a/..", false},
      {"a/wav.d/", false},
      {"x.wav/..", false},
  };
  // A leading dot alone is no extension, as in ".wav". In "..ogg" the last dot is the second
  // character, so "ogg" is the extension. A final ".." refuses the whole path, even after a name
  // that looks like audio.
  for (const auto& c : cases) EXPECT_EQ(is_audio_file(c.path), c.audio) << c.path;
}

TEST(IsAudioFile, EveryListedExtensionInAnyCase) {
  EXPECT_EQ(AUDIO_EXTENSIONS.size(), 42u);
  for (std::string_view ext : AUDIO_EXTENSIONS) {
    std::string upper(ext);
    // Upper-cases ASCII letters only, so each extension is tried both as listed and in capitals.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(is_audio_file("dir/name." + std::string(ext))) << ext;
    EXPECT_TRUE(is_audio_file("name." + upper)) << upper;
  }
}

TEST(IsAudioFileCommand, AnswersAndRefusesBadArguments) {
  EXPECT_EQ(is_audio_file_command(test::json_args(R"({"path":"a.FLAC"})")).value(), "true");
  EXPECT_EQ(is_audio_file_command(test::json_args(R"({"path":"a.txt"})")).value(), "false");
  auto bad = is_audio_file_command(test::json_args(R"({"path":5})"));
  ASSERT_FALSE(bad.ok());
  // The error names the argument and the command, then describes the type mismatch.
  EXPECT_EQ(bad.error(), "invalid args `path` for command `is_audio_file`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace velq
