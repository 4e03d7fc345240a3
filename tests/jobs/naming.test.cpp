#include "jobs/naming.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/execute_job.hpp"
#include "jobs/pipelines.hpp"
#include "support/test_support.hpp"
#include "text/unicode.hpp"

namespace fs = std::filesystem;
using velq::output_path;
using velq::render_name;
using velq::test::TempDir;
using velq::test::write_file;

namespace {

// The shared table of output names, which the page's preview tests run too. Each case is named by
// the back end as a job of that tool would name it.
struct NamingCase {
  std::string why;
  std::string pattern;  // as the page sends it: {date} filled in
  std::string file;
  std::string tool;     // the tool word
  std::optional<std::uint64_t> part;
  std::string format;   // convert only
  std::vector<std::string> taken;
  std::string written;
};

void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.why; }

// A text of the table: a string, or pieces joined, each a string or [string, times].
std::string table_text(const nlohmann::json& j) {
  if (j.is_string()) return j.get<std::string>();
  std::string out;
  for (const auto& piece : j) {
    if (piece.is_string()) {
      out += piece.get<std::string>();
    } else {
      for (int i = 0; i < piece.at(1).get<int>(); ++i) out += piece.at(0).get<std::string>();
    }
  }
  return out;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

std::vector<NamingCase> shared_cases() {
  std::ifstream in(VELQ_TEST_DIR "/../shared/naming-cases.json");
  const auto table = nlohmann::json::parse(in);
  const std::map<std::string, std::string> tool_words{
      {"denoise", "clean"}, {"enhance", "enhanced"}, {"cut", "cut"}, {"convert", ""}};
  std::vector<NamingCase> cases;
  for (const auto& j : table.at("cases")) {
    NamingCase c;
    c.why = j.at("why").get<std::string>();
    c.pattern = table_text(j.at("pattern"));
    replace_all(c.pattern, "{date}", table.at("date").get<std::string>());
    c.file = table_text(j.value("file", table.at("file")));
    const auto kind = j.at("tool").get<std::string>();
    if (kind == "split") {
      c.part = j.value("part", std::uint64_t{1});
      c.tool = "part" + std::to_string(*c.part);
      c.pattern = velq::part_pattern(c.pattern);
    } else {
      c.tool = tool_words.at(kind);
    }
    c.format = j.value("format", "");
    for (const auto& t : j.value("taken", nlohmann::json::array())) c.taken.push_back(table_text(t));
    c.written = table_text(j.at("written"));
    cases.push_back(std::move(c));
  }
  return cases;
}

class SharedNamingTable : public ::testing::TestWithParam<NamingCase> {};

TEST_P(SharedNamingTable, ChoosesTheNameOfTheTable) {
  const NamingCase& c = GetParam();
  TempDir dir;
  for (const auto& f : c.taken) write_file(dir / f, "x");
  // The name and extension come from the input's path, the extension of a conversion from its
  // format, as a job takes them.
  const auto names = velq::stem_and_ext("/in/" + c.file);
  ASSERT_TRUE(names.ok()) << names.error();
  const std::string ext = c.tool.empty() ? velq::unicode_lower(c.format) : names->ext;
  const fs::path got = output_path(dir.path(), c.pattern, names->name, c.tool, c.part, ext);
  EXPECT_EQ(got.parent_path(), dir.path());
  EXPECT_EQ(got.filename().string(), c.written) << c.why;
  EXPECT_LE(got.filename().string().size(), velq::MAX_NAME_BYTES);
}

std::string case_name(const ::testing::TestParamInfo<NamingCase>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (char ch : info.param.why)
    if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
    else if (name.back() != '_') name += '_';
  while (name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedNamingTable, ::testing::ValuesIn(shared_cases()), case_name);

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
  // Different separators on the two sides: the one earlier in the list goes, whichever side it is
  // on. Each pair of neighbours in the list ("-", "_", " ", ".") is tried once. (With the same
  // separator on both sides, either side going leaves the same text.)
  EXPECT_EQ(render_name("a_{tool}-b", "n", "", std::nullopt), "a_b");
  EXPECT_EQ(render_name("a {tool}_b", "n", "", std::nullopt), "a b");
  EXPECT_EQ(render_name("a.{tool} b", "n", "", std::nullopt), "a.b");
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

TEST(IsBlank, SpacesAndInvisibleCharactersAreBlank) {
  EXPECT_TRUE(velq::is_blank(""));
  EXPECT_TRUE(velq::is_blank(" \t\r\n\v\f"));
  EXPECT_TRUE(velq::is_blank("\xe3\x80\x80\xe2\x80\xa8\xc2\x85"));  // U+3000, U+2028, U+0085
  EXPECT_TRUE(velq::is_blank("\xe2\x80\x8b\xef\xbb\xbf\xf3\xa0\x80\x81"));  // U+200B, U+FEFF, U+E0001
  EXPECT_FALSE(velq::is_blank(" x "));
  EXPECT_FALSE(velq::is_blank("\x01"));  // a control that is no space is mapped, not dropped
  EXPECT_FALSE(velq::is_blank("\xff"));  // not UTF-8
}

}  // namespace
