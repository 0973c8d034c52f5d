// Atomic writes: the target is replaced whole or not at all, keeps its mode
// and its link, and no temporary file stays behind.
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "files/atomic_write.h"
#include "files_support.h"

namespace fs = std::filesystem;
using files_test::listing;
using files_test::read_file;
using files_test::write_file;

namespace {

// Exact listings of root_ include "home", which comes with the base fixture, so one comparison
// shows both that the expected files are there and that no temporary file is left.
class AtomicWrite : public files_test::TempHome {
 protected:
  // Builds the temporary name from the target's name and the process id: "note.md" in process 1234
  // gives "note.md.nubo-tmp-1234". It has to stay in step with the writer's naming, because a link
  // planted under any other name would remain in the listing and fail that test.
  std::string temp_name(const std::string& name) const {
    return name + ".nubo-tmp-" + std::to_string(getpid());
  }
};

// Follows links, so for a link it returns the mode of the file behind it. The mask drops the file
// type and the set-id and sticky bits, leaving only the permissions.
mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST_F(AtomicWrite, ReplacesContentAndKeepsMode) {
  const std::string note = at("note.md");
  write_file(note, "old content");
  ASSERT_EQ(chmod(note.c_str(), 0600), 0);
  ASSERT_TRUE(nubo::atomic_write(note, "new"));
  EXPECT_EQ(read_file(note), "new");
  EXPECT_EQ(mode_of(note), 0600u);
  EXPECT_EQ(listing(root_), (std::vector<std::string>{"home", "note.md"}));

  // A new file gets 0666 less the umask.
  mode_t mask = umask(022);
  // With the umask pinned to 022 the mode is 0666 & ~022 = 0644 on any machine. The umask belongs
  // to the whole process, so the old one is put back before the checks. Empty content must still
  // create a file.
  ASSERT_TRUE(nubo::atomic_write(at("fresh.md"), ""));
  umask(mask);
  EXPECT_EQ(mode_of(at("fresh.md")), 0644u);
  EXPECT_EQ(read_file(at("fresh.md")), "");
}

TEST_F(AtomicWrite, FailuresLeaveNothingBehind) {
  mkdirs("dir");
  write_file(at("plain"), "x");
  struct Case {
    std::string path;
    std::string error;
  };
  // The first three fail in the system and carry its text and errno. The rest fail on the path's
  // form: "/" and "" have no parent, while a path ending in ".." has a parent but no usable file
  // name.
  const std::vector<Case> cases = {
      {at("missing/a.md"), "No such file or directory (os error 2)"},
      {at("plain/a.md"), "Not a directory (os error 20)"},
      {at("dir"), "Is a directory (os error 21)"},
      {"/", "路径无父目录"},
      {"", "路径无父目录"},
      {at("dir/.."), "路径无文件名"},
      {"/tmp/..", "路径无文件名"},
  };
  for (const Case& c : cases) {
    auto r = nubo::atomic_write(c.path, "data");
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  EXPECT_EQ(listing(root_), (std::vector<std::string>{"dir", "home", "plain"}));
  EXPECT_TRUE(listing(at("dir")).empty());
  EXPECT_EQ(read_file(at("plain")), "x");
}

TEST_F(AtomicWrite, FailingMidWriteKeepsTheOldFileWhole) {
  const std::string note = at("note.md");
  const std::string old_content(100000, 'o');
  write_file(note, old_content);
  // A file size limit makes the write fail part-way (EFBIG), as a full disk would.
  struct sigaction ignore {}, saved{};
  // By default SIGXFSZ ends the process. Ignored, it lets the write return EFBIG, which the writer
  // can report.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &saved), 0);
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  // Only the soft limit drops, so it can be raised again without privileges. At 16384 bytes the
  // 200000-byte write stops early.
  small.rlim_cur = 16384;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = nubo::atomic_write(note, std::string(200000, 'n'));
  // Limit and signal handler are restored before the assertions, so a failed one cannot leave them
  // in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &saved, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(note), old_content);
  EXPECT_EQ(listing(root_), (std::vector<std::string>{"home", "note.md"}));
}

TEST_F(AtomicWrite, WritesThroughASymbolicLink) {
  mkdirs("real");
  write_file(at("real/doc.md"), "old");
  ASSERT_EQ(chmod(at("real/doc.md").c_str(), 0640), 0);
  fs::create_symlink("real/doc.md", at("link.md"));
  fs::create_symlink(at("real/later.md"), at("dangling.md"));
  ASSERT_TRUE(nubo::atomic_write(at("link.md"), "through the link"));
  EXPECT_TRUE(fs::is_symlink(at("link.md")));
  EXPECT_EQ(read_file(at("real/doc.md")), "through the link");
  EXPECT_EQ(mode_of(at("real/doc.md")), 0640u);
  // A link to a file not yet there creates that file.
  ASSERT_TRUE(nubo::atomic_write(at("dangling.md"), "created"));
  EXPECT_TRUE(fs::is_symlink(at("dangling.md")));
  EXPECT_EQ(read_file(at("real/later.md")), "created");
  EXPECT_EQ(listing(at("real")), (std::vector<std::string>{"doc.md", "later.md"}));
}

TEST_F(AtomicWrite, APlantedTemporaryNameIsNotFollowed) {
  write_file(at("victim"), "keep me");
  write_file(at("note.md"), "old");
  // The link occupies the temporary name and points at the victim: opening that name for writing
  // and following it would overwrite "keep me". The final listing also requires the planted link
  // to be gone.
  fs::create_symlink(at("victim"), at(temp_name("note.md")));
  ASSERT_TRUE(nubo::atomic_write(at("note.md"), "new"));
  EXPECT_EQ(read_file(at("victim")), "keep me");
  EXPECT_EQ(read_file(at("note.md")), "new");
  EXPECT_EQ(listing(root_), (std::vector<std::string>{"home", "note.md", "victim"}));
}

TEST_F(AtomicWrite, ConcurrentWritesToOneTargetTakeTurns) {
  const std::string note = at("note.md");
  std::vector<std::string> contents;
  // Each content is one letter repeated 300000 times, so a file mixed from two writers equals none
  // of the eight. The threads share one process id and hence one temporary name, which is why they
  // must take turns.
  for (char c : std::string("abcdefgh")) contents.emplace_back(300000, c);
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (const std::string& content : contents) {
    writers.emplace_back([&, content] {
      for (int i = 0; i < 5; ++i) {
        if (!nubo::atomic_write(note, content)) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string final_content = read_file(note);
  // Which writer finishes last is not fixed, so any one of the contents is accepted, but only
  // whole.
  EXPECT_NE(std::find(contents.begin(), contents.end(), final_content), contents.end());
  EXPECT_EQ(listing(root_), (std::vector<std::string>{"home", "note.md"}));
}

}  // namespace
