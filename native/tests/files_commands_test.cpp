// The file commands as the page calls them: their replies and failure texts,
// and what they leave on disk.
#include <fcntl.h>

#include <map>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "files/text_file.h"
#include "files_support.h"

namespace fs = std::filesystem;
using files_test::listing;
using files_test::read_file;
using files_test::write_file;
using nubo::json;

namespace {

// One command call with its expected reply, either a value or an error text. The optional `after`
// checks the disk once the reply has been compared, and `what` labels the step in failure
// messages.
struct Step {
  std::string what;
  std::string command;
  json args;
  nubo::Reply expected;
  std::function<void()> after = {};
};

class FileCommands : public files_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // Relative paths in the steps resolve against this folder, so "doc.md" and at("doc.md") name
    // the same file.
    app_.cwd = root_;
  }
  // Runs the steps in order on one disk state, so a step may build on what earlier ones left. A
  // reply of the wrong kind ends the run, since its value or error could not be read; a wrong
  // value or text is only recorded and the steps go on. The fatal assertion returns from this
  // method alone, not from the calling test.
  void run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      nubo::Reply got = files_test::call_command(app_, s.command, s.args);
      if (s.expected) {
        ASSERT_TRUE(got.has_value()) << s.what << ": " << got.error();
        EXPECT_EQ(*got, *s.expected) << s.what;
      } else {
        ASSERT_FALSE(got.has_value()) << s.what << ": replied " << got->dump();
        EXPECT_EQ(got.error(), s.expected.error()) << s.what;
      }
      if (s.after) s.after();
    }
  }
  static nubo::Reply fails(std::string text) { return std::unexpected(std::move(text)); }
  // Without an argument this expects a JSON null, the reply of commands that have nothing to
  // return.
  static nubo::Reply ok(json v = nullptr) { return v; }

  nubo::App app_;
};

TEST_F(FileCommands, ReadingFiles) {
  write_file(at("doc.md"), "# 标题\n");
  // These bytes are not valid UTF-8: 0xD6 would need a continuation byte after it, and 0xD0 is not
  // one. The text can therefore only come out right if the reader recognises the other encoding.
  write_file(at("gbk.txt"), "\xD6\xD0\xCE\xC4");
  mkdirs("folder");
  // A plain open of a FIFO for reading blocks until a writer appears, and none ever does here. The
  // command has to notice the file type without waiting.
  ASSERT_EQ(mkfifo(at("pipe.md").c_str(), 0600), 0);
  {
    // Sparse: one byte over the limit without using the space.
    int fd = open(at("huge.md").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(nubo::kMaxTextFileBytes) + 1), 0);
    close(fd);
  }
  mkdirs("home/.ssh");
  // The key file really exists, so the refusal below must come from the path guard and not from a
  // failed read.
  write_file(home_ + "/.ssh/id_ed25519", "secret");
  const std::string not_found = "读取失败: No such file or directory (os error 2)";
  // Guard refusals carry no "读取失败" prefix, which tells them apart from errors met while reading.
  // /dev/zero never ends, so it has to be refused by its type and not by counting bytes.
  run({
      {"a document", "read_file_at", {{"path", at("doc.md")}}, ok("# 标题\n")},
      {"relative to the working folder", "read_file_at", {{"path", "doc.md"}}, ok("# 标题\n")},
      {"GBK", "read_file_at", {{"path", at("gbk.txt")}}, ok("中文")},
      {"missing", "read_file_at", {{"path", at("nope.md")}}, fails(not_found)},
      {"a folder", "read_file_at", {{"path", at("folder")}},
       fails("读取失败: Is a directory (os error 21)")},
      {"a FIFO does not hang", "read_file_at", {{"path", at("pipe.md")}},
       fails("读取失败: 不是普通文件")},
      {"a device", "read_file_at", {{"path", "/dev/zero"}}, fails("读取失败: 不是普通文件")},
      {"too large", "read_file_at", {{"path", at("huge.md")}},
       fails("读取失败: 文件过大（上限 256 MiB）")},
      {"system file", "read_file_at", {{"path", "/etc/hosts"}},
       fails("拒绝访问受限路径: /etc/hosts")},
      {"credentials", "read_file_at", {{"path", home_ + "/.ssh/id_ed25519"}},
       fails("拒绝访问受限路径: " + home_ + "/.ssh/id_ed25519")},
      {"missing argument", "read_file_at", json::object(),
       fails("command read_file_at missing required key path")},
  });
}

TEST_F(FileCommands, WritingFiles) {
  write_file(at("note.md"), "old");
  ASSERT_EQ(chmod(at("note.md").c_str(), 0600), 0);
  // Both helpers return a check that runs later, after the step's command, so they capture their
  // arguments by value; the originals are gone by then.
  auto absent = [this](const std::string& rel) {
    return [this, rel] { EXPECT_FALSE(fs::exists(at(rel))) << rel; };
  };
  // Compares whole strings with their length. The binary case passes an explicit length of 7
  // because its content begins with a zero byte, where a plain literal would end.
  auto holds = [this](const std::string& rel, const std::string& content) {
    return [this, rel, content] { EXPECT_EQ(read_file(at(rel)), content) << rel; };
  };
  // write_file_at leaves a missing folder missing, while write_bytes_at creates it. The base64
  // decoding is strict: in "aGk=" the last symbol k is 36, binary 100100, whose two spare low bits
  // are zero; in "aGl=" l is 37, binary 100101, so a spare bit is set and the data is refused.
  // After each decoding failure x.bin must be absent, so decoding has to succeed before the target
  // is touched.
  run({
      {"replace", "write_file_at", {{"path", at("note.md")}, {"content", "新内容"}}, ok(),
       [&] {
         EXPECT_EQ(read_file(at("note.md")), "新内容");
         struct stat st;
         ASSERT_EQ(stat(at("note.md").c_str(), &st), 0);
         // Replacing a file must not widen its permissions: the note was made private above and
         // stays so.
         EXPECT_EQ(st.st_mode & 0777, 0600u);
       }},
      {"relative", "write_file_at", {{"path", "rel.md"}, {"content", "r"}}, ok(), holds("rel.md", "r")},
      {"missing folder", "write_file_at", {{"path", at("new/a.md")}, {"content", "x"}},
       fails("写入失败: No such file or directory (os error 2)"), absent("new")},
      {"the root", "write_file_at", {{"path", "/"}, {"content", "x"}}, fails("写入失败: 路径无父目录")},
      {"ends in ..", "write_file_at", {{"path", at("..")}, {"content", "x"}},
       fails("写入失败: 路径无文件名")},
      {"credentials", "write_file_at", {{"path", home_ + "/.ssh/authorized_keys"}, {"content", "k"}},
       fails("拒绝访问受限路径: " + home_ + "/.ssh/authorized_keys"), absent("home/.ssh")},
      {"bytes create the folder", "write_bytes_at", {{"path", at("new/b/hi.bin")}, {"data", "aGk="}},
       ok(), holds("new/b/hi.bin", "hi")},
      {"bytes, no padding", "write_bytes_at", {{"path", at("x.bin")}, {"data", "aGk"}},
       fails("解码失败: Invalid input length."), absent("x.bin")},
      {"bytes, a line break", "write_bytes_at", {{"path", at("x.bin")}, {"data", "aG\nk"}},
       fails("解码失败: Invalid byte 10, offset 2."), absent("x.bin")},
      {"bytes, bits beyond the data", "write_bytes_at", {{"path", at("x.bin")}, {"data", "aGl="}},
       fails("解码失败: Invalid last symbol 108, offset 2."), absent("x.bin")},
      {"bytes, padding inside", "write_bytes_at", {{"path", at("x.bin")}, {"data", "aG==aGk="}},
       fails("解码失败: Invalid byte 61, offset 2."), absent("x.bin")},
      {"bytes, URL alphabet", "write_bytes_at", {{"path", at("x.bin")}, {"data", "-_8="}},
       fails("解码失败: Invalid byte 45, offset 0."), absent("x.bin")},
      {"bytes, all of the alphabet", "write_bytes_at",
       {{"path", at("all.bin")}, {"data", "AAECA/7/+w=="}}, ok(),
       holds("all.bin", std::string("\x00\x01\x02\x03\xFE\xFF\xFB", 7))},
      {"bytes, empty", "write_bytes_at", {{"path", at("empty.bin")}, {"data", ""}}, ok(),
       holds("empty.bin", "")},
      {"bytes, guarded", "write_bytes_at", {{"path", "/etc/nubo.bin"}, {"data", "aGk="}},
       fails("拒绝访问受限路径: /etc/nubo.bin")},
  });
}

TEST_F(FileCommands, CopyingFiles) {
  mkdirs("a");
  write_file(at("img.png"), "PNG");
  ASSERT_EQ(chmod(at("img.png").c_str(), 0640), 0);
  write_file(at("other.png"), "OTHER");
  // A missing source counts as success and creates nothing, not even the target's folder z.
  // "a/../img.png" names the source itself, so the command has to compare the files and not the
  // spellings; opening the target for writing first would empty the file before it was read.
  run({
      {"missing source", "copy_file", {{"from", at("nope.png")}, {"to", at("z/x.png")}}, ok(),
       [&] { EXPECT_FALSE(fs::exists(at("z"))); }},
      {"creates the folders", "copy_file", {{"from", at("img.png")}, {"to", at("a/b/c/x.png")}}, ok(),
       [&] {
         EXPECT_EQ(read_file(at("a/b/c/x.png")), "PNG");
         // The copy takes over the source's mode, 0640, and not the default for new files. Masking
         // with perms::all leaves out any other status bits.
         EXPECT_EQ(fs::status(at("a/b/c/x.png")).permissions() & fs::perms::all,
                   fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
       }},
      {"replaces", "copy_file", {{"from", at("other.png")}, {"to", at("a/b/c/x.png")}}, ok(),
       [&] { EXPECT_EQ(read_file(at("a/b/c/x.png")), "OTHER"); }},
      {"onto itself in another spelling", "copy_file",
       {{"from", at("img.png")}, {"to", at("a/../img.png")}}, ok(),
       [&] { EXPECT_EQ(read_file(at("img.png")), "PNG"); }},
      {"a folder is no file", "copy_file", {{"from", at("a")}, {"to", at("f.png")}},
       fails("复制失败: Is a directory (os error 21)")},
      {"into credentials", "copy_file", {{"from", at("img.png")}, {"to", home_ + "/.ssh/k"}},
       fails("拒绝访问受限路径: " + home_ + "/.ssh/k")},
      {"from a system file", "copy_file", {{"from", "/etc/shadow"}, {"to", at("s")}},
       fails("拒绝访问受限路径: /etc/shadow")},
  });
}

TEST_F(FileCommands, CopyingMovingAndRemovingTrees) {
  mkdirs("src/sub");
  write_file(at("src/a.png"), "A");
  write_file(at("src/.hidden"), "H");
  write_file(at("src/sub/b.png"), "B");
  // The link's text is relative, and the copy is later expected to carry exactly the same text, so
  // it must be neither resolved nor rewritten.
  fs::create_symlink("../outside.txt", at("src/sub/link"));
  write_file(at("outside.txt"), "O");
  mkdirs("dst");
  // dst shares a.png with src and also has keep.png of its own, so a merge shows both effects: the
  // first is replaced, the second stays.
  write_file(at("dst/a.png"), "old A");
  write_file(at("dst/keep.png"), "K");
  mkdirs("linked/inner");
  write_file(at("linked/inner/f"), "F");
  fs::create_directory_symlink(at("linked"), at("dirlink"));
  write_file(at("plain.txt"), "P");
  mkdirs("elsewhere");
  mkdirs("trap");
  // In the target, trap/sub is a link sitting where the copy needs a real folder for src/sub.
  // Following it would put b.png into elsewhere, outside the target.
  fs::create_directory_symlink(at("elsewhere"), at("trap/sub"));
  // Lists paths relative to the given folder. Directory iteration has no fixed order, so the
  // result is sorted before it is compared with a literal list.
  const auto tree = [this](const std::string& rel) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(at(rel)))
      out.push_back(fs::relative(e.path(), at(rel)).string());
    std::sort(out.begin(), out.end());
    return out;
  };
  // The order of these steps matters: dst receives the copy and is renamed to moved, src is then
  // merged into moved, and moved is finally removed. The steps that must fail in between check
  // that their source survived, because later steps still need it.
  run({
      {"copy merges", "copy_dir", {{"from", at("src")}, {"to", at("dst")}}, ok(), [&] {
         EXPECT_EQ(tree("dst"), (std::vector<std::string>{".hidden", "a.png", "keep.png", "sub",
                                                          "sub/b.png", "sub/link"}));
         EXPECT_EQ(read_file(at("dst/a.png")), "A");
         EXPECT_EQ(read_file(at("dst/keep.png")), "K");
         EXPECT_TRUE(fs::is_symlink(at("dst/sub/link")));
         // The link arrives as a link with its text unchanged, not as a copy of some file's
         // content.
         EXPECT_EQ(fs::read_symlink(at("dst/sub/link")), "../outside.txt");
       }},
      {"copy never writes through a link in the target", "copy_dir",
       {{"from", at("src")}, {"to", at("trap")}}, fails("复制失败: File exists (os error 17)"),
       [&] { EXPECT_TRUE(listing(at("elsewhere")).empty()); }},
      {"copy, missing source", "copy_dir", {{"from", at("nope")}, {"to", at("n")}}, ok(),
       [&] { EXPECT_FALSE(fs::exists(at("n"))); }},
      {"copy into itself", "copy_dir", {{"from", at("src")}, {"to", at("src/sub/again")}},
       fails("复制失败: 目标位于源文件夹之内"), [&] { EXPECT_FALSE(fs::exists(at("src/sub/again"))); }},
      {"copy onto itself", "copy_dir", {{"from", at("src")}, {"to", at("src")}},
       fails("复制失败: 目标位于源文件夹之内"), [&] { EXPECT_EQ(read_file(at("src/a.png")), "A"); }},
      {"copy the home folder", "copy_dir", {{"from", home_}, {"to", at("stolen")}},
       fails("拒绝访问受限路径: " + home_)},
      {"copy into the home folder", "copy_dir", {{"from", at("src")}, {"to", home_}},
       fails("拒绝访问受限路径: " + home_)},
      {"move renames", "move_dir", {{"from", at("dst")}, {"to", at("moved")}}, ok(), [&] {
         // Nothing stood at the target, so the whole tree changes its name and keep.png travels
         // along with it.
         EXPECT_FALSE(fs::exists(at("dst")));
         EXPECT_EQ(read_file(at("moved/keep.png")), "K");
       }},
      {"move onto a non-empty folder merges", "move_dir", {{"from", at("src")}, {"to", at("moved")}},
       ok(), [&] {
         // The target already has content, so the trees are merged: the source disappears, yet
         // keep.png, which src never had, is still there.
         EXPECT_FALSE(fs::exists(at("src")));
         EXPECT_EQ(read_file(at("moved/a.png")), "A");
         EXPECT_EQ(read_file(at("moved/keep.png")), "K");
         EXPECT_TRUE(fs::is_symlink(at("moved/sub/link")));
       }},
      {"move into itself", "move_dir", {{"from", at("moved")}, {"to", at("moved/inner")}},
       fails("复制失败: 目标位于源文件夹之内"), [&] {
         // A folder cannot be moved below itself. The refusal has to come before anything is
         // created or deleted, so the source is still whole. Moves report failures under the same
         // prefix as copies.
         EXPECT_FALSE(fs::exists(at("moved/inner")));
         EXPECT_EQ(read_file(at("moved/keep.png")), "K");
       }},
      {"move, missing source", "move_dir", {{"from", at("nope")}, {"to", at("n")}}, ok(),
       [&] { EXPECT_FALSE(fs::exists(at("n"))); }},
      {"move the root", "move_dir", {{"from", "/"}, {"to", at("r")}}, fails("拒绝访问受限路径: /")},
      {"remove a plain file", "remove_dir", {{"path", at("plain.txt")}},
       fails("删除失败: Not a directory (os error 20)"),
       [&] { EXPECT_EQ(read_file(at("plain.txt")), "P"); }},
      {"remove a link to a folder", "remove_dir", {{"path", at("dirlink")}}, ok(), [&] {
         // symlink_status looks at the link itself. A check that follows links would also report
         // "absent" if the folder behind it had been deleted and the link left dangling. The next
         // line makes sure the folder's content is untouched.
         EXPECT_FALSE(fs::exists(fs::symlink_status(at("dirlink"))));
         EXPECT_EQ(read_file(at("linked/inner/f")), "F");
       }},
      {"remove a tree keeps what its links point to", "remove_dir", {{"path", at("moved")}}, ok(),
       [&] {
         // Removing the same path again in the next step succeeds, so a missing folder is not an
         // error for remove_dir.
         EXPECT_FALSE(fs::exists(at("moved")));
         EXPECT_EQ(read_file(at("outside.txt")), "O");
       }},
      {"remove, missing", "remove_dir", {{"path", at("moved")}}, ok()},
      {"remove the home folder", "remove_dir", {{"path", home_}}, fails("拒绝访问受限路径: " + home_),
       [&] { EXPECT_TRUE(fs::exists(home_)); }},
      {"remove ~/.config", "remove_dir", {{"path", home_ + "/.config"}},
       fails("拒绝访问受限路径: " + home_ + "/.config")},
      {"remove the root", "remove_dir", {{"path", "/"}}, fails("拒绝访问受限路径: /")},
  });
}

TEST_F(FileCommands, ExistenceAndTimes) {
  mkdirs("folder");
  write_file(at("old.md"), "o");
  write_file(at("day.md"), "d");
  // The link exists but its target does not. path_exists is expected to say false, so it answers
  // for what the link leads to.
  fs::create_symlink(at("gone"), at("dangling"));
  // 100 seconds before 1970. Such a time is reported as null, the same as for a missing file, and
  // never as a negative number.
  const struct timeval before_epoch[2] = {{-100, 0}, {-100, 0}};
  ASSERT_EQ(utimes(at("old.md").c_str(), before_epoch), 0);
  // One day plus 0.9 seconds: the reply must be 86400, cut down and not rounded up to 86401.
  const struct timeval one_day[2] = {{86400, 900000}, {86400, 900000}};
  ASSERT_EQ(utimes(at("day.md").c_str(), one_day), 0);
  // path_exists answers for /etc/hosts although read_file_at refuses that path. The expected value
  // is computed on the spot, so the step also holds on a machine without the file.
  run({
      {"folder exists", "path_exists", {{"path", at("folder")}}, ok(true)},
      {"relative", "path_exists", {{"path", "folder"}}, ok(true)},
      {"dangling link", "path_exists", {{"path", at("dangling")}}, ok(false)},
      {"missing", "path_exists", {{"path", at("nope")}}, ok(false)},
      {"not guarded", "path_exists", {{"path", "/etc/hosts"}}, ok(fs::exists("/etc/hosts"))},
      {"fraction dropped", "file_mtime", {{"path", at("day.md")}}, ok(86400)},
      {"before the epoch", "file_mtime", {{"path", at("old.md")}}, ok(nullptr)},
      {"missing", "file_mtime", {{"path", at("nope")}}, ok(nullptr)},
  });
}

TEST_F(FileCommands, DraftImagesFolder) {
  auto saved = files_test::getenv_opt("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored, as the XDG base directory rules require, so the result
  // falls back to .cache in the home folder.
  setenv("XDG_CACHE_HOME", "relative/dir", 1);
  const std::string expected = home_ + "/.cache/org.nubo.editor/nubo_draft_images";
  auto r = files_test::call_command(app_, "draft_images_base", json::object());
  // An absolute value is used as it stands, with the application's folders appended.
  setenv("XDG_CACHE_HOME", at("cache").c_str(), 1);
  auto r2 = files_test::call_command(app_, "draft_images_base", json::object());
  write_file(at("blocked"), "");
  // Here the cache folder is a regular file, so creating a folder below it fails with "Not a
  // directory".
  setenv("XDG_CACHE_HOME", at("blocked").c_str(), 1);
  auto r3 = files_test::call_command(app_, "draft_images_base", json::object());
  // All three calls are made and the variable is restored before the first assertion, since a
  // failed ASSERT returns at once and would leave the changed environment to later tests.
  files_test::restore_env("XDG_CACHE_HOME", saved);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, json(expected));
  // The command does not just name the folder, it also creates it.
  EXPECT_TRUE(fs::is_directory(expected));
  ASSERT_TRUE(r2) << r2.error();
  EXPECT_EQ(*r2, json(at("cache/org.nubo.editor/nubo_draft_images")));
  ASSERT_FALSE(r3);
  EXPECT_EQ(r3.error(), "创建目录失败: Not a directory (os error 20)");
}

}  // namespace

// Every path a command takes, with a NUL byte at its start, inside it or at
// its end: refused before anything happens, whatever the bytes after the NUL
// would make of the path (the system would see only the part before it).
TEST_F(FileCommands, NulBytesInPathsChangeNothing) {
  mkdirs("home/.ssh");
  mkdirs("home/.gnupg");
  mkdirs("home/docs");
  mkdirs("out");
  write_file(at("home/.ssh/id_rsa"), "PRIVATE KEY");
  write_file(at("home/.ssh/authorized_keys"), "ssh-ed25519 AAAA me");
  write_file(at("home/.gnupg/pubring.kbx"), "GPG");
  write_file(at("home/docs/clean.md"), "# clean");
  // Every file below the temporary folder with its content.
  const auto snapshot = [this] {
    // Maps each path to its content, so a created, removed, renamed or altered file changes the
    // map. Folders get the marker "<dir>", which makes an added or lost empty folder show up too.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      out[e.path().string()] = e.is_regular_file() ? read_file(e.path().string()) : "<dir>";
    return out;
  };
  const auto before = snapshot();
  // Built by count, because a std::string made from the literal "\0" would be empty and the paths
  // would contain no NUL at all.
  const std::string nul(1, '\0');
  // The middle form is the deceptive one. For home/.ssh/id_rsa, the text after the NUL climbs two
  // levels, so the whole string normalises to the harmless home/docs/clean.md, while a system call
  // stops at the NUL and reaches the key. The end form reaches the target itself, and the start
  // form leaves an empty path.
  const std::vector<std::pair<std::string, std::function<std::string(const std::string&)>>> places = {
      {"start", [&](const std::string& p) { return nul + p; }},
      {"middle", [&](const std::string& p) { return p + nul + "/../../docs/clean.md"; }},
      {"end", [&](const std::string& p) { return p + nul; }},
  };
  struct Command {
    std::string name;
    std::string prefix;
    json args;  // the harmless arguments; one path key at a time takes the NUL
    std::map<std::string, std::string> targets;  // path key -> what the NUL would turn it on
  };
  const std::string key = at("home/.ssh/id_rsa"), auth = at("home/.ssh/authorized_keys");
  const std::string gnupg = at("home/.gnupg"), clean = at("home/docs/clean.md");
  // Commands with two paths list a target for each, so both the source and the destination are
  // tried. The prefix is the one the command puts before its own errors; move_dir shares that of
  // copy_dir.
  const std::vector<Command> commands = {
      {"read_file_at", "读取失败: ", {{"path", clean}}, {{"path", key}}},
      {"write_file_at", "写入失败: ", {{"path", at("out/w.md")}, {"content", "PWNED"}}, {{"path", auth}}},
      {"write_bytes_at", "写入失败: ", {{"path", at("out/w.md")}, {"data", "UFdORUQ="}}, {{"path", auth}}},
      {"copy_file", "复制失败: ", {{"from", clean}, {"to", at("out/c.md")}}, {{"from", key}, {"to", auth}}},
      {"copy_dir", "复制失败: ", {{"from", at("home/docs")}, {"to", at("out/d")}}, {{"from", gnupg}, {"to", gnupg}}},
      {"move_dir", "复制失败: ", {{"from", at("home/docs")}, {"to", at("out/m")}}, {{"from", gnupg}, {"to", gnupg}}},
      {"remove_dir", "删除失败: ", {{"path", at("out")}}, {{"path", gnupg}}},
  };
  for (const Command& c : commands) {
    for (const auto& [k, target] : c.targets) {
      for (const auto& [where, place] : places) {
        // A fresh copy of the harmless arguments each time, with just one path replaced, so the
        // refusal can only be due to that key. With three places per key this makes 30 calls.
        json args = c.args;
        args[k] = place(target);
        nubo::Reply got = files_test::call_command(app_, c.name, args);
        const std::string what = c.name + " " + k + " " + where;
        ASSERT_FALSE(got.has_value()) << what << ": replied " << got->dump();
        // The exact text matters: a refusal by the path guard would begin with "拒绝访问受限路径" instead,
        // so this shows that the NUL check came first.
        EXPECT_EQ(got.error(), c.prefix + std::string(nubo::kNulInPath)) << what;
        // Fatal, because every later round is compared with the same first snapshot and would fail
        // as well once the tree had changed.
        ASSERT_EQ(snapshot(), before) << what;
      }
    }
  }
  // The unguarded ones and the other modules' paths: with the command's own
  // prefix where it has one, else rejected as a mistyped argument naming the key.
  const auto mistyped = [](const std::string& k, const std::string& name) {
    return "invalid args `" + k + "` for command `" + name + "`: " + std::string(nubo::kNulInPath);
  };
  const auto prefixed = [](const std::string& prefix) { return prefix + std::string(nubo::kNulInPath); };
  struct Other {
    std::string name, key, error;
  };
  // resolve_doc_link appears twice because it takes two paths, and the error must name the one
  // that holds the NUL.
  const std::vector<Other> others = {
      {"path_exists", "path", mistyped("path", "path_exists")},
      {"file_mtime", "path", mistyped("path", "file_mtime")},
      {"claim_file", "path", mistyped("path", "claim_file")},
      {"register_file", "path", mistyped("path", "register_file")},
      {"unregister_file", "path", mistyped("path", "unregister_file")},
      {"save_as", "defaultName", prefixed("写入失败: ")},
      {"pick_save_path", "defaultName", mistyped("defaultName", "pick_save_path")},
      {"read_image_data_url", "path", prefixed("读取失败: ")},
      {"list_dir", "dir", prefixed("读取目录失败: ")},
      {"scan_wiki_index", "root", prefixed("读取目录失败: ")},
      {"resolve_doc_link", "baseDir", mistyped("baseDir", "resolve_doc_link")},
      {"resolve_doc_link", "href", mistyped("href", "resolve_doc_link")},
  };
  for (const Other& o : others) {
    // One argument set serves all rows, and the row's own key is then added or overwritten. In the
    // href row, for instance, baseDir keeps its plain value, so only href can cause the refusal.
    json args = {{"content", "x"}, {"baseDir", at("home/docs")}, {"href", "clean.md"}};
    // The part before the NUL names an existing document, so a command that cut the path there
    // could find a real file and reply instead of failing.
    args[o.key] = clean + nul + "x";
    nubo::Reply got = files_test::call_command(app_, o.name, args);
    ASSERT_FALSE(got.has_value()) << o.name << ": replied " << got->dump();
    EXPECT_EQ(got.error(), o.error) << o.name << " " << o.key;
  }
  EXPECT_EQ(snapshot(), before);
}
