// The sensitive-path guard: which paths pass and which are refused, with the
// links, relative paths and "..": in the way.
#include <pwd.h>
#include <unistd.h>

#include "files/guard.h"
#include "files_support.h"

namespace fs = std::filesystem;
using nubo::GuardScope;

namespace {

class Guard : public files_test::TempHome {
 protected:
  // True when refused; checks the refusal text on the way.
  bool refused(const std::string& path, GuardScope scope = GuardScope::File,
               const std::string& base = {}) {
    auto r = nubo::guard_sensitive_path(path, scope, base);
    if (r) return false;
    EXPECT_EQ(r.error(), "拒绝访问受限路径: " + path);
    return true;
  }
};

TEST_F(Guard, PathsTable) {
  mkdirs("home/.ssh");
  mkdirs("home/.config/other");
  mkdirs("home/notes");
  mkdirs("work/sub");
  fs::create_directory_symlink(home_ + "/.ssh", at("sshlink"));
  fs::create_symlink(home_ + "/.ssh/new_key", at("dangling"));
  fs::create_directory_symlink("../home", at("work/up"));
  const auto F = GuardScope::File, T = GuardScope::Tree;
  struct Case {
    std::string path;
    GuardScope scope;
    bool refused;
    std::string base = {};
  };
  const std::vector<Case> cases = {
      {home_ + "/.ssh/config", F, true},
      {home_ + "/.ssh", F, true},
      {home_ + "//.ssh/./config", F, true},
      {home_ + "/.gnupg/pubring.kbx", F, true},
      {home_ + "/.config/gh/hosts.yml", F, true},
      {home_ + "/.netrc", F, true},
      {home_ + "/docs/../.ssh/new.md", F, true},      // "docs" does not exist
      {home_ + "/notes/../.ssh/new.md", F, true},     // "notes" does
      {home_ + "/.sshx/a.md", F, false},
      {home_ + "/.config/other/a.md", F, false},
      {home_ + "/notes/a.md", F, false},
      {at("sshlink/id_ed25519"), F, true},            // a link into ~/.ssh
      {at("sshlink"), F, true},
      {at("dangling"), F, true},                      // a link to a file not yet there
      {at("work/up/.ssh/x"), F, true},                // a relative link
      {"/usr/share/doc/readme.md", F, true},
      {"/etc/hosts", F, true},
      {"/etc", F, true},
      {"/boot/new.md", F, true},
      {"/etcetera/a.md", F, false},
      {at("a.md"), F, false},
      {at("new/dir/a.md"), F, false},
      // Relative paths are taken against the given folder.
      {".ssh/config", F, true, home_},
      {"notes/a.md", F, false, home_},
      {"../home/.ssh", F, true, at("work")},
      {"C:\\Windows\\notes.md", F, false, at("work")},
      // ".." below a folder that does not exist yet.
      {at("new/../a.md"), F, true},
      {at("new/sub/../../home/.ssh/k"), F, true},
      // Whole trees: the folders that hold protected entries.
      {"/", F, false},
      {"/", T, true},
      {home_, F, false},
      {home_, T, true},
      {home_ + "/.config", T, true},
      {home_ + "/.config/other", T, false},
      {root_, T, true},
      {at("work"), T, false},
      {at("work/up"), T, true},                       // a link to the home folder
      {"/usr/share", T, true},
      {"/var", T, true},                              // holds /var/db
      {"/var/tmp", T, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refused(c.path, c.scope, c.base), c.refused)
        << c.path << (c.scope == T ? " (tree)" : "") << " base " << c.base;
  }
}

// The system sees a path only up to a NUL byte: such a path is refused,
// whatever lies on either side of it.
TEST_F(Guard, NulBytesAreRefused) {
  mkdirs("home/.ssh");
  mkdirs("home/docs");
  const std::string nul(1, '\0');
  for (const std::string& p : {home_ + "/.ssh/id_rsa" + nul + "/../../docs/a.md", "/etc/hosts" + nul + "/../../tmp",
                               home_ + "/.ssh" + nul, nul + at("home/docs/a.md"), at("home/docs/a.md") + nul}) {
    EXPECT_TRUE(refused(p, GuardScope::File)) << p;
    EXPECT_TRUE(refused(p, GuardScope::Tree)) << p;
  }
}

TEST_F(Guard, HomeThroughALink) {
  // HOME names a link to the real folder; ~/.ssh does not exist yet.
  fs::create_directory_symlink(home_, at("homelink"));
  setenv("HOME", at("homelink").c_str(), 1);
  EXPECT_TRUE(refused(home_ + "/.ssh/id"));
  EXPECT_TRUE(refused(at("homelink/.ssh/id")));
  EXPECT_TRUE(refused(home_, GuardScope::Tree));
  EXPECT_FALSE(refused(home_ + "/notes.md"));
}

TEST_F(Guard, WithoutHomeTheUserDatabaseAnchorsTheList) {
  unsetenv("HOME");
  struct passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_TRUE(refused(std::string(pw->pw_dir) + "/.ssh/id_rsa"));
  EXPECT_TRUE(refused("/etc/passwd"));
  EXPECT_FALSE(refused(home_ + "/.ssh/config"));  // no longer the home folder
  EXPECT_FALSE(refused(at("a.md")));
}

TEST_F(Guard, AppDataStartupFolder) {
  const std::string startup = at("appdata/Microsoft/Windows/Start Menu/Programs/Startup/run.lnk");
  EXPECT_FALSE(refused(startup));
  setenv("APPDATA", at("appdata").c_str(), 1);
  EXPECT_TRUE(refused(startup));
  EXPECT_TRUE(refused(at("appdata"), GuardScope::Tree));
}

TEST_F(Guard, EntriesFollowTheEnvironmentOnEveryCall) {
  const auto first = nubo::sensitive_entries();
  ASSERT_EQ(first.size(), 23u);  // 12 home entries and 11 system ones
  EXPECT_EQ(first.front(), home_ + "/.ssh");
  EXPECT_EQ(first.back(), "C:\\Program Files");
  setenv("APPDATA", "/w", 1);
  EXPECT_EQ(nubo::sensitive_entries().size(), 24u);
}

}  // namespace
