/*
 * Checks LineSplitter by feeding chunks as separate reads and collecting every line that the
 * callback receives. Whatever finish returns is marked "<end>", so an unterminated tail can be
 * told apart from a complete line. The cases fix how "\n" and "\r" end lines across read borders:
 * "\r" ends lines only in buffered bytes that contain no "\n".
 */
#include <gtest/gtest.h>

#include "process/launcher.hpp"

namespace velq {
namespace {

std::vector<std::string> split_all(const std::vector<std::string>& chunks) {
  LineSplitter s;
  std::vector<std::string> lines;
  for (const auto& c : chunks) s.feed(c, [&](std::string l) { lines.push_back(std::move(l)); });
  // finish hands back the unterminated tail, or nothing when every byte was followed by a
  // delimiter.
  if (auto rest = s.finish()) lines.push_back("<end>" + *rest);
  return lines;
}

TEST(LineSplitter, ChunkedInput) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing", {}, {}},
      {"empty chunks", {"", ""}, {}},
      {"one line", {"a\n"}, {"a\n"}},
      {"line split across reads", {"hel", "lo\nwor", "ld\n"}, {"hello\n", "world\n"}},
      {"last line without delimiter", {"a\nb"}, {"a\n", "<end>b"}},
      {"carriage returns only", {"p=1\rp=2\rp=3\r"}, {"p=1\r", "p=2\r", "p=3\r"}},
      // With a "\n" among the buffered bytes the "\r" before it stays inside the line.
      {"newline wins over an earlier carriage return", {"a\rb\n"}, {"a\rb\n"}},
      {"crlf in one read", {"a\r\nb\r\n"}, {"a\r\n", "b\r\n"}},
      {"crlf split between reads", {"a\r", "\nb\n"}, {"a\r", "\n", "b\n"}},
      {"carriage return lines then newline in a later read", {"x\ry", "z\n"}, {"x\r", "yz\n"}},
      {"empty lines", {"\n\n"}, {"\n", "\n"}},
      {"bytes kept as they are", {std::string("\xFF\0\n", 3)}, {std::string("\xFF\0\n", 3)}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_all(c.chunks), c.lines) << c.what;
}

// 200 pieces of 8192 bytes with no delimiter must give one line of 1638401 bytes once the newline
// arrives. "next" stays buffered.
TEST(LineSplitter, LongLineInManyReads) {
  LineSplitter s;
  std::vector<std::string> lines;
  const std::string piece(8192, 'x');
  for (int i = 0; i < 200; ++i) s.feed(piece, [&](std::string l) { lines.push_back(std::move(l)); });
  s.feed("\nnext", [&](std::string l) { lines.push_back(std::move(l)); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 200u * 8192u + 1u);
  EXPECT_EQ(s.finish(), std::optional<std::string>("next"));
  // A second finish returns nothing, so the tail is handed out only once.
  EXPECT_EQ(s.finish(), std::nullopt);
}

}  // namespace
}  // namespace velq
