#include "jobs/naming.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace fs = std::filesystem;
using velq::output_path;
using velq::render_name;
using velq::test::TempDir;
using velq::test::write_file;

namespace {

struct NamingCase {
  std::string pattern;
  std::string tool;
  std::optional<std::uint64_t> part;
  std::vector<std::string> existing;  // files already in the folder
  std::string ext;
  std::string expected;
};

class OutputNaming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(OutputNaming, ChoosesTheExpectedFreeName) {
  const NamingCase& c = GetParam();
  TempDir dir;
  for (const auto& f : c.existing) write_file(dir / f, "x");
  const fs::path got = output_path(dir.path(), c.pattern, "song", c.tool, c.part, c.ext);
  EXPECT_EQ(got.parent_path(), dir.path());
  EXPECT_EQ(got.filename().string(), c.expected) << "pattern [" << c.pattern << "]";
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, OutputNaming,
    ::testing::Values(
        NamingCase{"", "cut", {}, {}, "wav", "song-cut.wav"},
        NamingCase{"   ", "cut", {}, {}, "wav", "song-cut.wav"},
        NamingCase{"{name}-{tool}", "", {}, {}, "mp3", "song.mp3"},
        NamingCase{"{tool}-{name}", "", {}, {}, "wav", "song.wav"},
        NamingCase{"{name}_{tool}", "", {}, {}, "wav", "song.wav"},
        NamingCase{"{name}.{tool}", "", {}, {}, "wav", "song.wav"},
        NamingCase{"{name} - {tool}", "", {}, {}, "wav", "song -.wav"},
        NamingCase{"{tool}", "", {}, {}, "wav", "song.wav"},
        NamingCase{"{n}", "cut", {}, {}, "wav", "1.wav"},
        NamingCase{"{n}", "cut", {}, {"1.wav"}, "wav", "2.wav"},
        NamingCase{"{name}-{tool}-{n}", "cut", {}, {}, "wav", "song-cut-1.wav"},
        NamingCase{"{name}-{n}", "cut", {}, {"song-1.wav", "song-2.wav"}, "wav", "song-3.wav"},
        NamingCase{"{name}-{tool}-{n}", "", {}, {}, "wav", "song-1.wav"},
        NamingCase{"{name}-{n}", "part3", 3, {}, "wav", "song-3.wav"},
        NamingCase{"{name}-{n}", "part3", 3, {"song-3.wav"}, "wav", "song-3-2.wav"},
        NamingCase{"{name}-{tool}", "part3", 3, {}, "wav", "song-part3.wav"},
        NamingCase{"{name}_{n}", "cut", {}, {}, "wav", "song_1.wav"},
        NamingCase{"{name}-{tool}", "cut", {}, {"song-cut.wav", "song-cut-2.wav"}, "wav", "song-cut-3.wav"},
        NamingCase{"a/b:c\\d", "cut", {}, {}, "wav", "a-b-c-d.wav"},
        NamingCase{" {name} ", "cut", {}, {}, "wav", " song .wav"},
        NamingCase{"x", "enhanced", {}, {}, "wav", "x.wav"},
        NamingCase{"{tool} ", "", {}, {}, "wav", "song.wav"},
        NamingCase{"{name}.{tool}-x", "", {}, {}, "wav", "song.x.wav"},
        // Control characters are mapped; a pattern that is only a tab is blank.
        NamingCase{"x\ty", "cut", {}, {}, "wav", "x-y.wav"},
        NamingCase{"\t", "cut", {}, {}, "wav", "song-cut.wav"},
        NamingCase{"{tool}\t", "", {}, {}, "wav", "-.wav"},
        NamingCase{"a\x7f" "b\xc2\x85" "c", "cut", {}, {}, "wav", "a-b-c.wav"},
        // Only a no-break space is left once the token is gone: blank, so the name.
        NamingCase{"{tool}\xc2\xa0", "", {}, {}, "wav", "song.wav"},
        NamingCase{"{name}-{n}", "part12", 12, {}, "wav", "song-12.wav"},
        // With a part number a pattern without {n} never counts; it only gets the suffix.
        NamingCase{"x", "part2", 2, {"x.wav"}, "wav", "x-2.wav"},
        // Characters that are legal in file names stay as they are.
        NamingCase{"*?<>|\"é", "cut", {}, {}, "wav", "*?<>|\"é.wav"},
        NamingCase{"{name}", "cut", {}, {}, "", "song."}));

TEST(RenderName, TokensInsideTheNameAreReplacedToo) {
  TempDir dir;
  EXPECT_EQ(output_path(dir.path(), "{name}-{tool}", "a{tool}b", "cut", std::nullopt, "wav").filename(),
            "acutb-cut.wav");
}

TEST(RenderName, BlankResultGivesTheNameUnmapped) {
  EXPECT_EQ(render_name("{tool}", "a:b", "", std::nullopt), "a:b");
  EXPECT_EQ(render_name("{n}", "a:b", "", std::nullopt), "a:b");
}

TEST(RenderName, SeparatorsAreTriedInOrderLeftSideFirst) {
  EXPECT_EQ(render_name("a-{tool}-b", "n", "", std::nullopt), "a-b");
  EXPECT_EQ(render_name("-{tool}-", "n", "", std::nullopt), "-");
  EXPECT_EQ(render_name("x{tool}y", "n", "", std::nullopt), "xy");
  EXPECT_EQ(render_name("{name}_{n}", "n", "cut", std::nullopt), "n");
}

TEST(OutputPath, EntriesThatExistInAnyFormAreTaken) {
  TempDir dir;
  fs::create_directory(dir / "song-cut.wav");
  EXPECT_EQ(output_path(dir.path(), "", "song", "cut", std::nullopt, "wav").filename(), "song-cut-2.wav");

  // A link is taken, whether its target exists or not: nothing is written through it.
  write_file(dir / "target.wav", "x");
  fs::create_symlink(dir / "target.wav", dir / "song-enhanced.wav");
  EXPECT_EQ(output_path(dir.path(), "", "song", "enhanced", std::nullopt, "wav").filename(),
            "song-enhanced-2.wav");
  fs::create_symlink(dir / "missing.wav", dir / "song-clean.wav");
  EXPECT_EQ(output_path(dir.path(), "", "song", "clean", std::nullopt, "wav").filename(), "song-clean-2.wav");
}

TEST(OutputPath, TheInputItselfIsNeverChosen) {
  TempDir dir;
  write_file(dir / "song.wav", "input");
  EXPECT_EQ(output_path(dir.path(), "", "song", "", std::nullopt, "wav"), dir / "song-2.wav");
}

TEST(OutputPath, JoinsWithTheFolderByPathRules) {
  EXPECT_EQ(output_path("", "", "zz-no-such-name", "cut", std::nullopt, "wav"), fs::path("zz-no-such-name-cut.wav"));
  EXPECT_EQ(output_path("/no/such/folder/", "", "s", "cut", std::nullopt, "wav"), fs::path("/no/such/folder/s-cut.wav"));
}

TEST(IsBlank, UsesUnicodeWhiteSpace) {
  EXPECT_TRUE(velq::is_blank(""));
  EXPECT_TRUE(velq::is_blank(" \t\r\n\v\f"));
  EXPECT_TRUE(velq::is_blank("\xe3\x80\x80\xe2\x80\xa8\xc2\x85"));  // U+3000, U+2028, U+0085
  EXPECT_FALSE(velq::is_blank("\xe2\x80\x8b"));                     // U+200B is not White_Space
  EXPECT_FALSE(velq::is_blank(" x "));
}

}  // namespace
