// Results appear whole under their names and never replace an entry; what a killed run left is
// removed at the next start; a full disk reads as such.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "job_fixtures.hpp"
#include "jobs/naming.hpp"
#include "jobs/pipelines.hpp"
#include "jobs/staging.hpp"
#include "jobs/staging_records.hpp"
#include "text/files.hpp"

namespace velq::test {
namespace {

UniqueFd open_dir(const fs::path& p) { return UniqueFd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }

std::vector<std::string> hidden_in(const fs::path& dir) {
  std::vector<std::string> hidden;
  for (const auto& n : names_in(dir))
    if (n.rfind(STAGING_PREFIX, 0) == 0) hidden.push_back(n);
  return hidden;
}

// Each way of moving, also the fallbacks a file system without RENAME_NOREPLACE or hard links
// takes, moves to a free name and refuses every kind of taken one without touching it.
TEST(MoveNoReplace, EachWayMovesToAFreeNameAndNeverReplaces) {
  for (auto way : {NoReplaceMove::Rename, NoReplaceMove::Link, NoReplaceMove::Claim}) {
    SCOPED_TRACE(static_cast<int>(way));
    TempDir dir;
    write_file(dir / "a" / "result.mp3", "new");
    write_file(dir / "b" / "taken.mp3", "old");
    fs::create_symlink(dir / "elsewhere.mp3", dir / "b" / "link.mp3");
    fs::create_directory(dir / "b" / "folder.mp3");
    const auto a = open_dir(dir / "a");
    const auto b = open_dir(dir / "b");
    for (const char* taken : {"taken.mp3", "link.mp3", "folder.mp3"})
      EXPECT_EQ(move_no_replace(a.get(), "result.mp3", b.get(), taken, way), EEXIST) << taken;
    EXPECT_EQ(read_file(dir / "b" / "taken.mp3"), "old");
    EXPECT_FALSE(fs::exists(dir / "elsewhere.mp3"));
    EXPECT_EQ(read_file(dir / "a" / "result.mp3"), "new");

    EXPECT_EQ(move_no_replace(a.get(), "result.mp3", b.get(), "free.mp3", way), 0);
    EXPECT_EQ(read_file(dir / "b" / "free.mp3"), "new");
    EXPECT_TRUE(names_in(dir / "a").empty());
    EXPECT_EQ(move_no_replace(a.get(), "gone.mp3", b.get(), "other.mp3", way), ENOENT);
    EXPECT_FALSE(fs::exists(dir / "b" / "other.mp3"));
  }
}

// Two jobs that chose the same name, and a name taken after it was chosen: each result gets a
// name of its own by the collision rule, none replaces another.
TEST(Staging, ANameTakenMeanwhileGoesToTheNextFreeName) {
  TempDir dir;
  const fs::path out = dir / "out";
  fs::create_directory(out);
  auto choose = [&] { return output_path(out, "", "take", "", std::nullopt, "mp3"); };
  const auto name = choose().filename();
  {
    auto first = Staging::open(out.string());
    auto second = Staging::open(out.string());
    ASSERT_TRUE(first.ok() && second.ok());
    write_file(first->path_of(name), "first");
    write_file(second->path_of(name), "second");
    write_file(out / "take-2.mp3", "someone else's");
    EXPECT_EQ(hidden_in(out).size(), 2u);

    auto a = first->publish(name, choose);
    auto b = second->publish(name, choose);
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(a.value(), out / "take.mp3");
    EXPECT_EQ(b.value(), out / "take-3.mp3");
    EXPECT_EQ(read_file(out / "take.mp3"), "first");
    EXPECT_EQ(read_file(out / "take-2.mp3"), "someone else's");
    EXPECT_EQ(read_file(out / "take-3.mp3"), "second");
  }
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"take-2.mp3", "take-3.mp3", "take.mp3"}));
}

TEST(Staging, ADanglingLinkAtTheNameIsNotWrittenThrough) {
  TempDir dir;
  RecordingApp app;
  make_tone(dir / "short.wav", 0.5);
  fs::create_directory(dir / "out");
  fs::create_symlink(dir / "elsewhere.mp3", dir / "out" / "short.mp3");
  auto r = execute_job(app, "link", (dir / "short.wav").string(), (dir / "out").string(), "",
                       Convert{"mp3", std::nullopt}, tools_with(system_ffmpeg()));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), PathList{(dir / "out" / "short-2.mp3").string()});
  EXPECT_FALSE(fs::exists(dir / "elsewhere.mp3"));
  EXPECT_TRUE(fs::is_symlink(dir / "out" / "short.mp3"));
  EXPECT_NEAR(ffprobe_seconds(dir / "out" / "short-2.mp3"), 0.5, 0.05);
}

// The answer names a file that is there: a folder removed, or moved and replaced, while the
// program wrote fails the job, and nothing of it is left.
TEST(Staging, AnOutputFolderRemovedOrReplacedDuringTheJobFailsIt) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"removed", "rm -rf \"$folder\""},
      {"replaced", "mv \"$folder\" \"$folder-moved\"; mkdir \"$folder\""},
  };
  for (const auto& [label, act] : cases) {
    TempDir dir;
    RecordingApp app;
    // Keeps its output open, as the converter does, while the folder goes.
    const auto conv = fake_converter(dir.path(), dir / "log", "00:00:01.00",
                                     "folder=$(dirname \"$(dirname \"$out\")\")\n"
                                     "case \"$out\" in *part1.*) printf data > \"$out\"; exit 0;; esac\n"
                                     "exec 3>\"$out\"\n" + act + "\nprintf data >&3");
    write_file(dir / "in.wav", "x");
    for (const Action& action : std::vector<Action>{Convert{"mp3", std::nullopt}, Split{{0.5}}}) {
      fs::create_directories(dir / "out");
      auto r = execute_job(app, label, (dir / "in.wav").string(), (dir / "out").string(), "", action, tools_with(conv));
      ASSERT_FALSE(r.ok()) << label;
      EXPECT_EQ(r.error(), "Cannot save output: the output folder was moved or removed during the job") << label;
      EXPECT_TRUE(!fs::exists(dir / "out") || names_in(dir / "out").empty()) << label;
      if (fs::exists(dir / "out-moved")) {
        EXPECT_TRUE(names_in(dir / "out-moved").empty()) << label;
      }
      fs::remove_all(dir / "out-moved");
    }
  }
}

// A run killed while writing leaves its staging folder and its record; the next start removes
// both. A folder still in use by a running app (here this process) stays, and so does anything a
// record names that is not a staging folder.
TEST(StagingRecords, TheNextStartRemovesWhatAKilledRunLeft) {
  TempDir dir;
  const fs::path out = dir / "out";
  const fs::path records = dir / "data" / "app" / "partial-outputs";
  fs::create_directory(out);
  set_staging_record_folder(records);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A run that dies mid-write: no destructor, no clean-up.
    auto s = Staging::open(out.string());
    if (!s) ::_exit(1);
    const int fd = ::open(s->path_of("long.mp3").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ::_exit(fd >= 0 && ::write(fd, "partial", 7) == 7 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto left = hidden_in(out);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(names_in(out / left[0]), std::vector<std::string>{"long.mp3"});
  EXPECT_EQ(names_in(records).size(), 1u);
  EXPECT_EQ(fs::status(records).permissions() & fs::perms::all, fs::perms::owner_all);

  // Records of a dead run that name what is not a staging folder.
  write_file(records / "bogus1.rec", out.string() + "\n");
  write_file(records / "bogus2.rec", (dir / "data").string() + "\n");
  write_file(records / "empty.rec", "");

  {
    auto live = Staging::open(out.string());
    ASSERT_TRUE(live.ok()) << live.error();
    write_file(live->path_of("busy.mp3"), "writing");
    remove_staging_leftovers();
    const auto hidden = hidden_in(out);
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_NE(hidden[0], left[0]);
    EXPECT_EQ(names_in(out / hidden[0]), std::vector<std::string>{"busy.mp3"});
    EXPECT_EQ(names_in(records).size(), 1u);
    EXPECT_EQ(read_file(records / names_in(records)[0]), (out / hidden[0]).string() + "\n");
  }
  EXPECT_TRUE(names_in(out).empty());
  EXPECT_TRUE(names_in(records).empty());
  EXPECT_TRUE(fs::is_directory(dir / "data"));
  set_staging_record_folder({});
}

// A file system of a few blocks, mounted for the test (root only).
class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(mount_);
    if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
  }
  TempDir dir_;
  fs::path mount_ = dir_ / "small";
  bool mounted_ = false;
};

TEST_F(FullDisk, TheSavedCopyOfANoiseRemovalSaysTheDiskIsFull) {
  RecordingApp app;
  make_tone(dir_ / "talk.wav", 1);
  const fs::path temp = dir_ / "tmp";
  fs::create_directory(temp);
  // Its result is far larger than the disk.
  const fs::path df = dir_ / "fake-deep-filter";
  write_script(df, "cp \"$6\" \"$5/in.wav\"; head -c 2000000 /dev/zero >> \"$5/in.wav\"");
  const fs::path out = mount_ / "out";
  auto r = execute_job(app, "full", (dir_ / "talk.wav").string(), out.string(), "", Denoise{50},
                       tools_with(system_ffmpeg(), df, temp));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Cannot save output: No space left on device (os error 28)");
  EXPECT_TRUE(names_in(out).empty());
}

}  // namespace
}  // namespace velq::test
