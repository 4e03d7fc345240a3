/*
 * Checks read_audio_task. It reads the "path" argument and refuses names without an audio
 * extension. It then answers the whole file as bytes, or a single error text, through the Call's
 * responder. The helpers wrap one call with a RecordingResponder and RecordingApp and require
 * exactly one answer per call.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/test_support.hpp"
#include "tools/read_audio.hpp"

namespace velq::test {
namespace {

namespace fs = std::filesystem;

// A sparse file of `size` bytes: no disk space used.
int truncate_file(const fs::path& path, std::uint64_t size) {
  write_file(path, "");
  // ::truncate grows the empty file to size without writing data; the tests check that it returns
  // 0.
  return ::truncate(path.c_str(), static_cast<off_t>(size));
}

std::shared_ptr<RecordingResponder> read_audio(const Payload& args) {
  auto responder = std::make_shared<RecordingResponder>();
  read_audio_task(Call{"read_audio", args, responder, std::make_shared<RecordingApp>()});
  // Exactly one answer, either bytes or an error, is required per call.
  EXPECT_EQ(responder->answers, 1);
  return responder;
}

std::shared_ptr<RecordingResponder> read_audio(const fs::path& path) {
  return read_audio(json_args(nlohmann::json{{"path", path.string()}}.dump()));
}

void expect_error(const std::shared_ptr<RecordingResponder>& r, const std::string& text) {
  ASSERT_TRUE(r->error.has_value());
  EXPECT_EQ(*r->error, text);
}

TEST(ReadAudio, AnswersTheRawBytes) {
  TempDir dir;
  // The length 13 is given so that the NUL and the bytes after it stay in the string.
  const std::string content("RIFF\0\x01\x02\xff tail", 13);
  write_file(dir / "take.wav", content);
  auto r = read_audio(dir / "take.wav");
  ASSERT_TRUE(r->bytes.has_value());
  EXPECT_EQ(std::string(r->bytes->begin(), r->bytes->end()), content);

  // A link is followed; an upper-case extension is audio; an empty file answers no bytes.
  fs::create_symlink(dir / "take.wav", dir / "a.flac");
  // a.flac is read through the link, so it yields the 13 bytes of take.wav.
  r = read_audio(dir / "a.flac");
  ASSERT_TRUE(r->bytes.has_value());
  EXPECT_EQ(r->bytes->size(), content.size());
  write_file(dir / "LOUD.MP3", "mp3");
  r = read_audio(dir / "LOUD.MP3");
  ASSERT_TRUE(r->bytes.has_value());
  EXPECT_EQ(r->bytes->size(), 3u);
  write_file(dir / "empty.wav", "");
  r = read_audio(dir / "empty.wav");
  ASSERT_TRUE(r->bytes.has_value());
  // An empty file answers an empty byte list, not an error.
  EXPECT_TRUE(r->bytes->empty());
}

TEST(ReadAudio, RefusalsAreOneText) {
  TempDir dir;
  // The file does not exist, yet the answer is the extension refusal, so the name is checked
  // before the disk.
  expect_error(read_audio(dir / "notes.txt"), "Not an audio file");
  expect_error(read_audio(dir / "song.mp3"), "Cannot read file: No such file or directory (os error 2)");
  fs::create_directory(dir / "take.wav");
  // The system's error text and code are appended in the form "(os error N)".
  expect_error(read_audio(dir / "take.wav"), "Cannot read file: Is a directory (os error 21)");
}

TEST(ReadAudio, SpecialFilesAreRefusedWithoutHanging) {
  TempDir dir;
  for (const auto& [name, path] : special_files(dir.path())) {
    SCOPED_TRACE(name);
    auto responder = std::make_shared<RecordingResponder>();
    // No app is passed here. The answer is awaited with a bounded wait, so a read that blocks
    // fails the test instead of stalling it.
    read_audio_task(Call{"read_audio", json_args(nlohmann::json{{"path", path.string()}}.dump()), responder, nullptr});
    ASSERT_TRUE(responder->wait(10)) << "no answer";
    // Every special file gets the same EINVAL refusal.
    expect_error(responder, "Cannot read file: Invalid argument (os error 22)");
  }
}

TEST(ReadAudio, SizeLimitIs300MiB) {
  TempDir dir;
  // Only the file at the limit is read.
  ASSERT_EQ(truncate_file(dir / "big.wav", MAX_READ_BYTES + 1), 0);
  // One byte over the limit is refused; sparse files keep these sizes from using real disk space.
  expect_error(read_audio(dir / "big.wav"), "Too big to load at once");
  ASSERT_EQ(truncate_file(dir / "limit.wav", MAX_READ_BYTES), 0);
  // A file of exactly MAX_READ_BYTES is read in full, so the limit is inclusive.
  auto r = read_audio(dir / "limit.wav");
  ASSERT_TRUE(r->bytes.has_value());
  EXPECT_EQ(r->bytes->size(), MAX_READ_BYTES);
}

TEST(ReadAudio, ArgumentErrors) {
  expect_error(read_audio(json_args(R"({"path":5})")),
               "invalid args `path` for command `read_audio`: invalid type: integer `5`, expected a string");
  // A missing key gives its own text after the same prefix.
  expect_error(read_audio(json_args(R"({})")),
               "invalid args `path` for command `read_audio`: command read_audio missing required key path");
}

}  // namespace
}  // namespace velq::test
