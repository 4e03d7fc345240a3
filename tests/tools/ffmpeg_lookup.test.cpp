/*
 * Exercises find_ffmpeg_in, which walks an FfmpegSearch in a fixed order. It tries the shipped
 * copy in exe_dir, then each fixed entry in turn, then each piece of path_var with "ffmpeg"
 * appended. A candidate counts only when it resolves to a regular file, and execute permission is
 * not checked. Also covers tool_status_json, the JSON status report, and the deep-filter helpers
 * behind check_tools_command.
 */
#include "tools/ffmpeg.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "support/test_support.hpp"
#include "text/paths.hpp"
#include "tools/commands.hpp"
#include "tools/deep_filter.hpp"

namespace velq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Runs the body with the working folder set to `dir`, restoring it afterwards.
template <class F>
void in_folder(const fs::path& dir, F&& body) {
  // The previous folder is saved first so that later tests run from it again.
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  body();
  fs::current_path(before);
}

TEST(FindFfmpeg, ShippedCopyFirst) {
  TempDir t;
  fs::create_directories(t / "exe");
  write_file(t / "fixed", "x");
  // The fields are, in order: exe_dir, the fixed places, and the PATH text.
  FfmpegSearch s{t / "exe", {(t / "fixed").string()}, std::nullopt};

  EXPECT_EQ(find_ffmpeg_in(s), t / "fixed");  // nothing shipped yet

  write_file(t / "real", "x");  // a link to a regular file counts, without execute permission
  fs::create_symlink(t / "real", t / "exe" / "velquarion-ffmpeg");
  // The link itself is returned, not the file it points to.
  EXPECT_EQ(find_ffmpeg_in(s), t / "exe" / "velquarion-ffmpeg");

  fs::remove(t / "exe" / "velquarion-ffmpeg");
  fs::create_directory(t / "exe" / "velquarion-ffmpeg");  // a folder is passed over
  EXPECT_EQ(find_ffmpeg_in(s), t / "fixed");

  fs::remove(t / "exe" / "velquarion-ffmpeg");
  fs::create_symlink(t / "nowhere", t / "exe" / "velquarion-ffmpeg");  // dangling link too
  EXPECT_EQ(find_ffmpeg_in(s), t / "fixed");
}

TEST(FindFfmpeg, FixedPlacesInOrderThenPath) {
  TempDir t;
  write_file(t / "b", "x");
  write_file(t / "c", "x");
  write_file(t / "p" / "ffmpeg", "x");
  FfmpegSearch s{std::nullopt, {(t / "a").string(), (t / "b").string(), (t / "c").string()},
                 (t / "p").string()};
  // "a" does not exist, so "b" is the first fixed entry that does; it wins over "c" and over PATH.
  EXPECT_EQ(find_ffmpeg_in(s), t / "b");
  s.fixed = {(t / "a").string()};
  // With no fixed entry present, the search falls through to the PATH pieces.
  EXPECT_EQ(find_ffmpeg_in(s), t / "p" / "ffmpeg");
  s.path_var.reset();  // PATH unset: the search ends with nothing
  EXPECT_EQ(find_ffmpeg_in(s), std::nullopt);
}

TEST(FindFfmpeg, PathPiecesIncludingEmptyOnes) {
  TempDir t;
  fs::create_directories(t / "work");
  fs::create_directories(t / "d1");
  fs::create_directories(t / "d2");
  const std::string d1 = (t / "d1").string(), d2 = (t / "d2").string();
  // Each call searches the PATH text alone, with no exe_dir and no fixed places.
  auto search = [&](std::string path) { return find_ffmpeg_in(FfmpegSearch{std::nullopt, {}, path}); };

  in_folder(t / "work", [&] {
    // Before any ffmpeg exists, d1, the empty piece and d2 all miss.
    EXPECT_EQ(search(d1 + "::" + d2), std::nullopt);

    write_file(t / "d2" / "ffmpeg", "x");
    // The result is the piece joined with "/ffmpeg" as text; it is not made absolute.
    EXPECT_EQ(search(d1 + "::" + d2), fs::path(d2 + "/ffmpeg"));
    EXPECT_EQ(search(d2 + "/"), fs::path(d2 + "/ffmpeg"));  // no doubled slash

    write_file(t / "work" / "ffmpeg", "x");  // the empty piece is the working folder
    // The empty piece sits before d2, so the working folder's copy wins and comes back as the
    // relative name "ffmpeg".
    EXPECT_EQ(search(d1 + "::" + d2), fs::path("ffmpeg"));
    EXPECT_EQ(search(d1 + ":"), fs::path("ffmpeg"));
    EXPECT_EQ(search(":" + d1), fs::path("ffmpeg"));
    // An empty PATH is a single empty piece, which still means the working folder.
    EXPECT_EQ(search(""), fs::path("ffmpeg"));
    EXPECT_EQ(search(d2 + "::"), fs::path(d2 + "/ffmpeg"));  // earlier pieces still win

    fs::create_directories(t / "work" / "rel");
    write_file(t / "work" / "rel" / "ffmpeg", "x");
    // A relative piece stays relative in the result.
    EXPECT_EQ(search("rel"), fs::path("rel/ffmpeg"));
  });
}

TEST(FindFfmpeg, NonUtf8FolderKeepsItsBytesAndShowsReplacement) {
  TempDir t;
  const fs::path exe = t / "bad\xFF" "dir";
  write_file(exe / "velquarion-ffmpeg", "x");
  auto found = find_ffmpeg_in(FfmpegSearch{exe, {}, std::nullopt});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, exe / "velquarion-ffmpeg");  // still a path that can be started
  // The JSON report shows the replacement character where the invalid byte was, while the returned
  // path keeps the raw byte.
  const std::string json = tool_status_json(false, found);
  EXPECT_NE(json.find("bad\xEF\xBF\xBD" "dir/velquarion-ffmpeg"), std::string::npos) << json;
}

TEST(FindFfmpeg, DefaultSearchLooksBesideTheExecutable) {
  const FfmpegSearch s = default_ffmpeg_search();
  // exe_dir is compared in canonical form, so links inside VELQ_BIN_DIR do not break the match.
  EXPECT_EQ(s.exe_dir, fs::canonical(VELQ_BIN_DIR));
  EXPECT_EQ(s.fixed, (std::vector<std::string>{"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"}));
  const char* path = std::getenv("PATH");
  // An unset PATH must stay nullopt rather than become an empty string. An empty string would
  // search the working folder.
  EXPECT_EQ(s.path_var, path ? std::optional<std::string>(path) : std::nullopt);
}

TEST(CheckTools, StatusText) {
  // A missing ffmpeg is written as JSON null, not as an empty string.
  EXPECT_EQ(tool_status_json(true, std::nullopt), R"({"deep_filter":true,"ffmpeg":null})");
  EXPECT_EQ(tool_status_json(false, fs::path("/usr/bin/ffmpeg")), R"({"deep_filter":false,"ffmpeg":"/usr/bin/ffmpeg"})");
  // The quote inside the path is escaped in the JSON string.
  EXPECT_EQ(tool_status_json(false, fs::path("/a\"b")), R"({"deep_filter":false,"ffmpeg":"/a\"b"})");
}

TEST(CheckTools, LooksBesideTheRunningExecutable) {
  const fs::path bin = fs::canonical(VELQ_BIN_DIR);
  // Builds the command without running it: the program sits beside the binary and takes no
  // arguments.
  auto cmd = deep_filter_command();
  ASSERT_TRUE(cmd.ok());
  EXPECT_EQ(cmd->program, bin / "deep-filter");
  EXPECT_TRUE(cmd->args.empty());
  // The expected answer follows what the folder really holds, so the test passes whether or not
  // deep-filter is there.
  const bool present = fs::is_regular_file(bin / "deep-filter");
  auto answer = check_tools_command(test::json_args("{}"));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), tool_status_json(present, find_ffmpeg()));
  // rfind at position 0 is a prefix test: the answer must begin with the deep_filter field.
  EXPECT_EQ(answer->rfind(present ? "{\"deep_filter\":true," : "{\"deep_filter\":false,", 0), 0u);
}

TEST(CheckTools, RegularFileTest) {
  TempDir t;
  write_file(t / "f", "x");
  fs::create_directory(t / "deep-filter");
  fs::create_symlink(t / "f", t / "link");
  EXPECT_TRUE(is_regular_file_at(t / "f"));
  EXPECT_TRUE(is_regular_file_at(t / "link"));
  EXPECT_FALSE(is_regular_file_at(t / "deep-filter"));  // a folder counts as absent
  EXPECT_FALSE(is_regular_file_at(t / "missing"));
  EXPECT_FALSE(is_regular_file_at((t / "f").native() + std::string("\0x", 2)));  // stat would see "f"
  // Here t/deep-filter is a folder, yet deep_filter_command_in still names it, so building the
  // command does not check the file.
  EXPECT_EQ(deep_filter_command_in(t.path()).program, t / "deep-filter");
}

}  // namespace
}  // namespace velq
