/*
 * Checks WorkRoot, the per-user folder under a temporary base that holds job folders. The root is
 * named velquarion-<uid>, made 0700 and owned by that user, and make_job_folder gives each job a
 * fresh 0700 folder named job-<pid>-…. A root that is a link, a file, another user's or open to
 * others is refused and left as found. remove_stale_job_folders deletes job folders whose pid and
 * start time match no live process, and note_if_full appends a note when the base has no room
 * left. Tests that act as a second user fork, drop to another uid and need root; two tests mount a
 * small tmpfs.
 */
#include "jobs/work_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "job_fixtures.hpp"

namespace velq::test {
namespace {

// The uid, also used as the gid, that children switch to when they act as the second user.
constexpr uid_t NOBODY = 65534;

struct Owner {
  uid_t uid;
  unsigned mode;  // permission bits, links not followed
};
// Uses lstat, so a link reports its own owner and bits, not its target's. The 07777 mask keeps the
// setuid, setgid and sticky bits. A failed lstat is reported but still returns the zeroed stat,
// uid 0 and mode 0.
Owner owner_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return {st.st_uid, static_cast<unsigned>(st.st_mode & 07777)};
}

// Takes the vector by value and sorts the copy, so lists returned in any order compare equal.
std::vector<fs::path> sorted(std::vector<fs::path> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(WorkRoot, IsMadePrivateAndGivesEveryJobAFreshFolder) {
  TempDir dir;
  const WorkRoot root(dir.path());
  // The root's name carries the effective uid, so users sharing one base each get a folder of
  // their own.
  EXPECT_EQ(root.path(), dir / ("velquarion-" + std::to_string(::geteuid())));
  auto a = root.make_job_folder();
  auto b = root.make_job_folder();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  // Two calls in one process give different folders. Each name begins with "job-" and this pid,
  // which the clean-up later reads.
  EXPECT_NE(*a, *b);
  for (const auto& job : {*a, *b}) {
    EXPECT_EQ(job.parent_path(), root.path());
    EXPECT_TRUE(job.filename().string().starts_with("job-" + std::to_string(::getpid()) + "-")) << job;
    EXPECT_EQ(owner_of(job).mode, 0700u);
  }
  EXPECT_EQ(owner_of(root.path()).uid, ::geteuid());
  EXPECT_EQ(owner_of(root.path()).mode, 0700u);
  // Another user's root is another folder.
  EXPECT_EQ(WorkRoot(dir.path(), 4242).path(), dir / "velquarion-4242");
}

// A root that someone else could read or fill is never used, and nothing in it is touched.
TEST(WorkRoot, ARootThatIsNotPrivateIsNeverUsed) {
  const uid_t me = ::geteuid();
  // expected_owner is the uid the WorkRoot is built for and the owner the root is checked against.
  // why is the text after "Cannot use temp folder <path>: ", and needs_root marks the case that
  // calls chown.
  struct Case {
    std::string label;
    uid_t expected_owner;
    std::function<void(const fs::path& root, const fs::path& elsewhere)> make;
    std::string why;
    bool needs_root = false;
  };
  auto private_dir = [](const fs::path& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0) << p; };
  // Makes the root private, then chmods it, so the mode checked is exactly the one given. The
  // message prints four octal digits, so the sticky bit shows as 1777.
  auto dir_with_mode = [&](mode_t mode) {
    return [=](const fs::path& root, const fs::path&) {
      private_dir(root);
      ASSERT_EQ(::chmod(root.c_str(), mode), 0);
    };
  };
  const std::vector<Case> cases{
      {"owned by another user", me,
       [&](const fs::path& root, const fs::path&) {
         private_dir(root);
         ASSERT_EQ(::chown(root.c_str(), NOBODY, NOBODY), 0) << std::strerror(errno);
       },
       "it belongs to another user", true},
      // The same check through the owner seam: this user made it, the root is another user's.
      {"made by this user for another", me + 1, [&](const fs::path& root, const fs::path&) { private_dir(root); },
       "it belongs to another user"},
      {"mode 0755", me, dir_with_mode(0755), "other users have access to it (mode 0755)"},
      {"open to its group", me, dir_with_mode(0750), "other users have access to it (mode 0750)"},
      {"world-writable and sticky", me, dir_with_mode(01777), "other users have access to it (mode 1777)"},
      {"a link to a private folder", me,
       [&](const fs::path& root, const fs::path& elsewhere) {
         private_dir(elsewhere);
         fs::create_directory_symlink(elsewhere, root);
       },
       "it is a symbolic link"},
      {"a dangling link", me, [](const fs::path& root, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, root); },
       "it is a symbolic link"},
      {"a regular file", me, [](const fs::path& root, const fs::path&) { write_file(root, "x"); }, "it is not a folder"},
  };
  for (const auto& c : cases) {
    // Without root the chown to another user fails, so that case is skipped with a note instead of
    // failing.
    if (c.needs_root && ::geteuid() != 0) {
      std::cout << "skipped '" << c.label << "': needs root to give a folder to another user\n";
      continue;
    }
    TempDir dir;
    // Built for c.expected_owner, so in the "me + 1" case a folder this process made counts as
    // another user's.
    const WorkRoot root(dir.path(), c.expected_owner);
    const fs::path elsewhere = dir / "elsewhere";
    c.make(root.path(), elsewhere);
    // A job folder of a process that is gone: even the clean-up leaves it in a root not ours.
    const fs::path planted = (fs::is_directory(root.path()) ? root.path() : dir.path()) / "job-999999999-1-aaaaaa";
    if (fs::is_directory(root.path())) fs::create_directory(planted);
    // Recorded with lstat, so for links it is the link itself that must keep its owner and mode.
    const Owner before = owner_of(root.path());

    auto r = root.make_job_folder();
    ASSERT_FALSE(r.ok()) << c.label;
    EXPECT_EQ(r.error(), "Cannot use temp folder " + root.path().string() + ": " + c.why) << c.label;
    // The clean-up refuses the root too, so the planted folder of a gone process is not removed.
    EXPECT_TRUE(root.remove_stale_job_folders().empty()) << c.label;
    // The root and a link's target must each still hold only the planted folder: nothing made,
    // nothing removed.
    for (const auto& d : {root.path(), elsewhere}) {
      if (fs::is_directory(d)) {
        EXPECT_EQ(names_in(d), std::vector<std::string>{"job-999999999-1-aaaaaa"}) << c.label;
      }
    }
    EXPECT_EQ(owner_of(root.path()).uid, before.uid) << c.label;
    EXPECT_EQ(owner_of(root.path()).mode, before.mode) << c.label;
  }
}

TEST(WorkRoot, TheCleanUpRemovesFoldersWhoseProcessIsGone) {
  TempDir dir;
  const WorkRoot root(dir.path());
  auto mine = root.make_job_folder();
  ASSERT_TRUE(mine.ok()) << mine.error();
  write_file(*mine / "out" / "in.wav", "x");
  // process_stamp pairs a pid with its start time. This process's stamp is used below to name a
  // folder for an earlier owner of the same pid.
  const auto self = process_stamp(::getpid());
  ASSERT_TRUE(self.has_value());

  // A process that ended and was reaped; one that ended and was not (a zombie); one that lives.
  const pid_t gone = ::fork();
  // Reaped at once, so no process has this pid and process_stamp finds nothing.
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  EXPECT_FALSE(process_stamp(gone).has_value());
  // The pipe holds the second child: it blocks reading until the parent closes the write end,
  // which happens only after its stamp is taken, so the stamp is of a running process.
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t zombie = ::fork();
  if (zombie == 0) {
    char ch;
    ::close(hold[1]);
    // Waits until the parent closes its end; what the read returns does not matter.
    ::_exit(::read(hold[0], &ch, 1) < 0 ? 1 : 0);
  }
  ::close(hold[0]);
  const auto zombie_stamp = process_stamp(zombie);
  ASSERT_TRUE(zombie_stamp.has_value());
  ::close(hold[1]);
  const pid_t alive = ::fork();
  if (alive == 0) {
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto alive_stamp = process_stamp(alive);
  ASSERT_TRUE(alive_stamp.has_value());
  // WNOWAIT waits until that child has exited but leaves it unreaped, so it is a zombie during the
  // clean-up, and its folder still counts as stale.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), nullptr, WEXITED | WNOWAIT), 0);

  // Builds a folder named job-<pid>-<start>-<rest> with a file inside, the name shape the clean-up
  // matches.
  auto job = [&](long pid, unsigned long long start, const std::string& rest) {
    const fs::path p = root.path() / ("job-" + std::to_string(pid) + "-" + std::to_string(start) + "-" + rest);
    write_file(p / "in.wav", "decoded audio");
    return p;
  };
  const fs::path of_gone = job(gone, 1, "aaaaaa");
  const fs::path of_zombie = job(zombie, zombie_stamp->start, "bbbbbb");
  // This process's pid with another start time: an earlier process that had the same pid.
  const fs::path of_reused_pid = job(self->pid, self->start + 1, "cccccc");
  const fs::path of_alive = job(alive, alive_stamp->start, "dddddd");
  write_file(root.path() / "notes" / "x", "not a job folder");

  // Removed: the gone pid's folder, the zombie's, and this pid's with a wrong start time. Kept:
  // this process's own folder, the live sleep's, and "notes", whose name is not a job folder's.
  EXPECT_EQ(sorted(root.remove_stale_job_folders()), sorted({of_gone, of_zombie, of_reused_pid}));
  EXPECT_TRUE(fs::exists(*mine / "out" / "in.wav"));
  EXPECT_TRUE(fs::exists(of_alive / "in.wav"));
  EXPECT_TRUE(fs::exists(root.path() / "notes" / "x"));
  EXPECT_FALSE(fs::exists(of_gone));

  ::kill(alive, SIGKILL);
  ::waitpid(alive, nullptr, 0);
  ::waitpid(zombie, nullptr, 0);
  // Once the sleep is killed and both children are reaped, only the sleep's folder is left. The
  // folders removed earlier are not listed again.
  EXPECT_EQ(root.remove_stale_job_folders(), std::vector<fs::path>{of_alive});
  // Nothing to do in a root that does not exist; it is not made for that.
  TempDir empty;
  // The root of an empty base does not exist, so the clean-up returns nothing and does not create
  // it.
  EXPECT_TRUE(WorkRoot(empty.path()).remove_stale_job_folders().empty());
  EXPECT_TRUE(names_in(empty.path()).empty());
}

// Two users of one machine each remove noise in a root of their own, and neither reaches the
// other's audio.
TEST(WorkRoot, TwoUsersEachGetTheirOwnRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  TempDir dir;
  // 0755 lets the second user reach the shared base through the test folder. At 01777 the base
  // works like a system temporary folder: anyone may add entries but not remove others' entries.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const fs::path shared = dir / "tmp";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);

  const WorkRoot first(shared);
  auto a = first.make_job_folder();
  ASSERT_TRUE(a.ok()) << a.error();
  write_file(*a / "in.wav", "the first user's audio");
  const std::string secret = (*a / "in.wav").string();

  const pid_t child = ::fork();
  if (child == 0) {
    // setgroups and setgid come before setuid, because once the uid is unprivileged the group
    // calls would fail. Each exit code names the check that failed, as the message below spells
    // out.
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(10);
    const WorkRoot second(shared);
    auto b = second.make_job_folder();
    if (!b) ::_exit(11);
    if (second.path() == first.path()) ::_exit(12);
    // Opening the first user's file must fail with EACCES, because the first user's 0700 root
    // blocks the way.
    if (::open(secret.c_str(), O_RDONLY) >= 0 || errno != EACCES) ::_exit(13);
    if (::open((*b / "in.wav").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600) < 0) ::_exit(14);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 no folder, 12 same root, 13 reached the other's audio, 14 cannot write";
  // The child made this root, so it must belong to NOBODY with mode 0700.
  const Owner theirs = owner_of(shared / ("velquarion-" + std::to_string(NOBODY)));
  EXPECT_EQ(theirs.uid, NOBODY);
  EXPECT_EQ(theirs.mode, 0700u);
  EXPECT_EQ(owner_of(first.path()).mode, 0700u);
}

// The fault this root mends: after one user has removed noise, a second user of the machine
// removes noise too (a shared root made by the first used to refuse everyone else).
TEST(WorkRoot, ASecondUserRemovesNoiseAfterTheFirst) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const fs::path shared = dir / "tmp";
  const fs::path open = dir / "open";
  // Both bases are made open to all. "open" holds the outputs and the converter log, so the second
  // user can write them.
  for (const auto& d : {shared, open}) {
    fs::create_directory(d);
    ASSERT_EQ(::chmod(d.c_str(), 01777), 0);
  }
  write_file(dir / "a.wav", "x");
  const auto conv = fake_converter(dir.path(), open / "conv.log");
  write_script(dir / "deep-filter", "cp \"$6\" \"$5/in.wav\"");
  // 0755 lets the second user run both fake programs.
  for (const auto& f : {conv, dir / "deep-filter"}) ASSERT_EQ(::chmod(f.c_str(), 0755), 0);
  const auto tools = tools_with(conv, dir / "deep-filter", shared);
  // Each call gets a fresh RecordingApp but the same tools, whose temporary base is the shared
  // folder.
  auto denoise = [&](const std::string& id, const fs::path& out) {
    RecordingApp app;
    return execute_job(app, id, (dir / "a.wav").string(), out.string(), "", Denoise{50}, tools);
  };

  auto first = denoise("first", open / "first");
  ASSERT_TRUE(first.ok()) << first.error();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(10);
    auto second = denoise("second", open / "second");
    // Only the exit code crosses the fork, so the child writes its error to a file the parent
    // reads on failure.
    if (!second.ok()) write_file(open / "error.txt", second.error());
    ::_exit(second.ok() ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << (fs::exists(open / "error.txt") ? read_file(open / "error.txt") : "setuid failed");
  EXPECT_EQ(owner_of(open / "second" / "a-clean.wav").uid, NOBODY);
  // Exactly two roots are in the base: the first run's and the second user's.
  EXPECT_EQ(names_in(shared), (std::vector<std::string>{"velquarion-" + std::to_string(::geteuid()),
                                                        "velquarion-" + std::to_string(NOBODY)}));
}

// A user who makes another user's root first, closed to everyone but themself: the other user
// cannot even look inside, and is told whose folder it is rather than "Permission denied".
TEST(WorkRoot, ARootTakenByAnotherUserIsNamedAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  // VICTIM is the uid the root is meant for; NOBODY makes that root first.
  constexpr uid_t VICTIM = 1;
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const fs::path shared = dir / "tmp";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const WorkRoot victims(shared, VICTIM);
  // Runs body in a child as uid, for both user and group, and returns its exit code. It returns 10
  // if dropping privileges failed, or -1 if the child did not exit normally.
  auto as_user = [](uid_t uid, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(10);
      ::_exit(body());
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // NOBODY makes the root with mode 0700, so VICTIM cannot even list it.
  EXPECT_EQ(as_user(NOBODY, [&] { return ::mkdir(victims.path().c_str(), 0700) == 0 ? 0 : 11; }), 0);
  const std::string expected = "Cannot use temp folder " + victims.path().string() + ": it belongs to another user";
  // The refusal must name the owner rather than the denied access VICTIM would meet inside.
  EXPECT_EQ(as_user(VICTIM, [&] {
              auto r = victims.make_job_folder();
              return !r.ok() && r.error() == expected ? 0 : 12;
            }),
            0);
  // The parent, still root, can list the folder and finds that the refused job left nothing there.
  EXPECT_TRUE(names_in(victims.path()).empty());
}

// A 1 MiB tmpfs as the system temporary folder, mounted for one test.
class SmallTmpfs {
 public:
  // path_ is built from dir_, which is declared first and so is constructed first. If the mount
  // fails, the reason is kept for the skip message.
  SmallTmpfs() : path_(dir_ / "tmp") {
    fs::create_directory(path_);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=1777") == 0) mounted_ = true;
    else error_ = std::strerror(errno);
  }
  // The unmount runs in the body, before the members, including the TempDir, are destroyed.
  ~SmallTmpfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  // Copies are deleted because two owners would both detach the same mount.
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const fs::path& path() const { return path_; }

 private:
  TempDir dir_;
  fs::path path_;
  bool mounted_ = false;
  std::string error_;
};

TEST(WorkRoot, AFullTemporaryFolderIsNamedInTheFailure) {
  struct Case {
    std::string label;
    bool real_converter;
    std::string df_body;
    std::string starts;  // the text before the note
  };
  // Writes 4,000,000 bytes, more than the 1 MiB tmpfs holds.
  const std::string fill = "head -c 4000000 /dev/zero > \"$5/in.wav\"";
  // In the first case the real ffmpeg writes a 30 s tone into the small tmpfs. The last case hides
  // the write error and prints a word in another language, so the note must come from the folder's
  // free space, not from the text.
  const std::vector<Case> cases{
      {"the converter runs out of room", true, "cp \"$6\" \"$5/in.wav\"", "ffmpeg failed: "},
      {"the noise remover runs out of room", false, fill, "deep-filter failed: "},
      // Not every program says so in English: the free space tells.
      {"the noise remover says so in its own words", false, fill + " 2>/dev/null || { echo Schreibfehler >&2; exit 1; }",
       "deep-filter failed: Schreibfehler"},
  };
  for (const auto& c : cases) {
    SmallTmpfs tmpfs;
    // GTEST_SKIP leaves the whole test, so a failed mount skips every case.
    if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs: " << tmpfs.error();
    TempDir dir;
    RecordingApp app;
    const fs::path input = dir / "long.wav";
    if (c.real_converter) make_tone(input, 30);
    else write_file(input, "x");
    const auto conv = c.real_converter ? system_ffmpeg() : fake_converter(dir.path(), dir / "conv.log");
    write_script(dir / "deep-filter", c.df_body);
    auto r = execute_job(app, "full", input.string(), (dir / "out").string(), "", Denoise{50},
                         tools_with(conv, dir / "deep-filter", tmpfs.path()));
    ASSERT_FALSE(r.ok()) << c.label;
    // A WorkRoot on the same base gives the path the note names and the folder that must be empty
    // afterwards.
    const WorkRoot root(tmpfs.path());
    const std::string note = " (the temporary folder " + root.path().string() + " is full)";
    EXPECT_TRUE(r.error().starts_with(c.starts)) << c.label << ": " << r.error();
    EXPECT_TRUE(r.error().ends_with(note)) << c.label << ": " << r.error();
    // The failed job's folder is removed and no output file is left.
    EXPECT_TRUE(names_in(root.path()).empty()) << c.label;
    EXPECT_FALSE(fs::exists(dir / "out" / "long-clean.wav")) << c.label;
  }
}

TEST(WorkRoot, TheFullNoteNeedsAFullFolder) {
  TempDir dir;
  const WorkRoot root(dir.path());
  // Creates the root before note_if_full is asked about it.
  ASSERT_TRUE(root.make_job_folder().ok());
  const std::string note = " (the temporary folder " + root.path().string() + " is full)";
  // With room to spare and no out-of-space text the message is unchanged. An errno of ENOSPC or
  // EDQUOT, or the text "No space left on device", adds the note.
  EXPECT_EQ(root.note_if_full("deep-filter failed: model not found"), "deep-filter failed: model not found");
  EXPECT_EQ(root.note_if_full("Cannot create temp folder: x", ENOSPC), "Cannot create temp folder: x" + note);
  EXPECT_EQ(root.note_if_full("Cannot create temp folder: x", EDQUOT), "Cannot create temp folder: x" + note);
  EXPECT_EQ(root.note_if_full("ffmpeg failed: Error writing trailer: No space left on device"),
            "ffmpeg failed: Error writing trailer: No space left on device" + note);
}

}  // namespace
}  // namespace velq::test
