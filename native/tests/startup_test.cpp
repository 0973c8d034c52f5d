// Start-up pieces that run without a display: which arguments are files,
// the icon in the cache folder, the bridge's request checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/app_commands.h"
#include "app/args.h"
#include "app/config.h"
#include "app/assets.h"
#include "app/bridge.h"
#include "app/paths.h"
#include "shell/request_check.h"

namespace fs = std::filesystem;

namespace {

// Makes a fresh folder on construction and deletes it with its contents at the end of the scope.
// Tests declare it before EnvScope, so the environment is restored first and the folder goes last.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the six X characters in place, so this has to be a
    // writable array and not a pointer to a literal.
    char tmpl[] = "/tmp/nubo-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Sets or unsets environment variables for one scope.
struct EnvScope {
  // An entry without a value means the variable was unset before, which is kept apart from set but
  // empty.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  // The old value is copied before the change, because the pointer from getenv may not survive
  // setenv.
  void set(const std::string& k, std::optional<std::string> v) {
    const char* old = std::getenv(k.c_str());
    saved.emplace_back(k, old ? std::optional<std::string>(old) : std::nullopt);
    if (v) setenv(k.c_str(), v->c_str(), 1);
    else unsetenv(k.c_str());
  }
  ~EnvScope() {
    // Undone newest first, so a variable set twice ends at its first value: with /a changed to /b
    // and then /c, the saved values are /a and /b, and restoring /b and then /a leaves /a.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }
};

}  // namespace

TEST(FirstFileArg, KeepsOnlyExistingRegularUtf8Files) {
  TempDir t;
  auto p = [&](const char* n) { return (t.path / n).string(); };
  std::ofstream(p("a.md")) << "a";
  std::ofstream(p("b.md")) << "b";
  fs::create_symlink(p("a.md"), p("link.md"));
  fs::create_symlink(p("gone.md"), p("dangling.md"));
  fs::create_directory(p("folder"));
  // A FIFO exists but is not a regular file, and a plain open for reading would block until a
  // writer came.
  mkfifo(p("fifo").c_str(), 0600);
  // The byte 0xFF never occurs in UTF-8. The file itself is real and regular, so its name is the
  // one reason to drop it.
  std::string bad_name = p("bad\xff.md");
  std::ofstream(bad_name) << "x";

  // relative paths are tested against the working folder
  char* old = getcwd(nullptr, 0);
  // Has to come before file_args, since "b.md" exists only relative to this folder. The old folder
  // is restored before the expectations, so a failing one cannot leave the process in a deleted
  // folder.
  ASSERT_EQ(chdir(t.path.c_str()), 0);
  std::vector<std::string> argv = {"nubo",        p("a.md"),  p("link.md"), p("dangling.md"),
                                   p("folder"),   p("missing.md"), p("fifo"), bad_name,
                                   "b.md",        "--automation", ""};
  auto got = nubo::file_args(argv);
  ASSERT_EQ(chdir(old), 0);
  std::free(old);
  // Order and spelling are kept: the link is not resolved to a.md, and b.md stays relative.
  EXPECT_EQ(got, (std::vector<std::string>{p("a.md"), p("link.md"), "b.md"}));

  // the program path itself is skipped even when it names a file
  std::vector<std::string> only_self = {p("a.md")};
  EXPECT_TRUE(nubo::file_args(only_self).empty());
  nubo::ArgCursor cur{&argv};
  // The working folder is already restored here, but a.md is passed as an absolute path and is
  // still found.
  EXPECT_EQ(nubo::first_file_arg(cur), p("a.md"));
}

TEST(AppIconPath, WritesOnceUnderEachEnvironment) {
  struct Case {
    const char* what;
    std::optional<std::string> xdg;  // relative to the temp dir when not absolute
    // When false, the value is set exactly as written. A relative XDG_CACHE_HOME is expected to be
    // ignored in favour of .cache under HOME.
    bool xdg_absolute;
    bool home_set;
    std::string expect_under;         // relative to the temp dir
  };
  std::vector<Case> cases = {
      {"XDG_CACHE_HOME absolute", "xdg", true, true, "xdg/org.nubo.editor"},
      {"XDG_CACHE_HOME relative", "relative/dir", false, true, "home/.cache/org.nubo.editor"},
      {"XDG_CACHE_HOME unset", std::nullopt, false, true, "home/.cache/org.nubo.editor"},
      {"HOME unset", "xdg", true, false, "xdg/org.nubo.editor"},
  };
  for (const Case& c : cases) {
    TempDir t;
    EnvScope env;
    env.set("HOME", c.home_set ? std::optional<std::string>((t.path / "home").string()) : std::nullopt);
    if (c.xdg) env.set("XDG_CACHE_HOME", c.xdg_absolute ? (t.path / *c.xdg).string() : *c.xdg);
    else env.set("XDG_CACHE_HOME", std::nullopt);
    auto first = nubo::app_icon_path();
    ASSERT_TRUE(first) << c.what << ": " << first.error();
    EXPECT_EQ(*first, (t.path / c.expect_under / "nubo_icon.png").string()) << c.what;
    struct stat st1, st2;
    ASSERT_EQ(stat(first->c_str(), &st1), 0);
    // Comparing with the size of the built-in image catches a file that was cut short.
    EXPECT_EQ(static_cast<size_t>(st1.st_size), nubo::app_icon_png().size());
    auto second = nubo::app_icon_path();
    ASSERT_TRUE(second);
    ASSERT_EQ(stat(second->c_str(), &st2), 0);
    // A file replaced by a new one would normally show another inode number, so equal numbers mean
    // the second call kept the first file.
    EXPECT_EQ(st1.st_ino, st2.st_ino) << c.what << ": rewritten";
  }
}

TEST(AppIconPath, EntryThatIsNotAFileIsAFailure) {
  TempDir t;
  EnvScope env;
  env.set("XDG_CACHE_HOME", t.path.string());
  fs::create_directories(t.path / "org.nubo.editor");
  // The link's target is an existing regular file, so a check that followed links would accept it.
  // The call must judge the entry itself.
  fs::create_symlink("/etc/passwd", t.path / "org.nubo.editor" / "nubo_icon.png");
  auto r = nubo::app_icon_path();
  ASSERT_FALSE(r);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the rest of
  // the message is left open.
  EXPECT_EQ(r.error().rfind("写入图标失败: ", 0), 0u) << r.error();
}

TEST(CacheFolder, TemporaryFallbackIsPrivate) {
  // Without HOME and without a user database entry the cache falls back to
  // the temporary folder; as root a user database entry always exists, so
  // check the private folder rules directly.
  TempDir t;
  std::string dir = (t.path / "nubo-x").string();
  ASSERT_TRUE(nubo::ensure_private_dir(dir));
  struct stat st;
  // lstat looks at the entry itself, without following a link.
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // a folder open to others, or a link, is refused
  std::string open_dir = (t.path / "open").string();
  mkdir(open_dir.c_str(), 0777);
  // mkdir's mode is reduced by the umask, for example 0777 to 0755 under 022, so chmod is needed
  // to get a folder that is really open to others.
  chmod(open_dir.c_str(), 0777);
  EXPECT_FALSE(nubo::ensure_private_dir(open_dir));
  std::string link = (t.path / "link").string();
  // The link leads to the folder accepted above, so being a link is the sole ground for refusal.
  symlink(dir.c_str(), link.c_str());
  EXPECT_FALSE(nubo::ensure_private_dir(link));
}

TEST(BridgeRequest, OnlyOurViewOurOriginAndTheKey) {
  const std::string key(64, 'a'), origin = nubo::kPageOrigin;
  struct Case {
    const char* what;
    // Filled in the order method, origin, key and whether the request came from our view. Each
    // refused row differs from the first in one field, so a failure points at one check.
    nubo::shell::RequestFacts f;
    bool allowed;
  };
  std::vector<Case> cases = {
      {"the page", {"POST", origin, key, true}, true},
      {"not our view", {"POST", origin, key, false}, false},
      {"other origin", {"POST", "https://example.org", key, true}, false},
      {"opaque origin", {"POST", "null", key, true}, false},
      {"no origin", {"POST", "", key, true}, false},
      {"no key", {"POST", origin, "", true}, false},
      {"wrong key", {"POST", origin, std::string(64, 'b'), true}, false},
      {"short key", {"POST", origin, key.substr(1), true}, false},
      {"GET", {"GET", origin, key, true}, false},
  };
  for (const Case& c : cases) {
    auto refusal = nubo::shell::check_request(c.f, key, origin);
    // check_request returns a refusal, so an empty result means the request is allowed.
    EXPECT_EQ(!refusal, c.allowed) << c.what;
  }
}

TEST(BridgeRequest, RepliesWithInvalidUtf8StayValidJson) {
  // The literal is split because "\xffb" would be read as one longer hex escape. The bad byte must
  // come back as EF BF BD, the UTF-8 form of U+FFFD, with its neighbours intact.
  std::string text = nubo::shell::dump_json(nubo::json("a\xff" "b"));
  EXPECT_EQ(text, "\"a\xEF\xBF\xBD" "b\"");
}

TEST(PagePolicy, CarriesTheScriptHashesAndNothingFromOutside) {
  auto csp = nubo::content_security_policy(nubo::page_script_hashes());
  // With an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(nubo::page_script_hashes().empty());
  for (auto h : nubo::page_script_hashes()) {
    EXPECT_NE(csp.find(std::string(h)), std::string::npos);
    EXPECT_EQ(h.rfind("'sha256-", 0), 0u);
    // The opening quote and "sha256-" take 8 characters, the Base64 of a 32-byte digest takes 44
    // and the closing quote 1, 53 in total.
    EXPECT_EQ(h.size(), 8u + 44u + 1u);
  }
  // The semicolon belongs to the match: it proves that no further source follows ipc: in this
  // directive.
  EXPECT_NE(csp.find("connect-src 'self' ipc:;"), std::string::npos);
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}
