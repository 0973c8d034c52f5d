// The workspace commands on one real folder tree: the listing, the link
// index with its bounds, document links, the folder dialog, and the link
// grammar shared with the preview (tests/fixtures/wikilinks.json).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <map>

#include "app/windows.h"
#include "fake_shell.h"
#include "files_support.h"
#include "workspace/scan.h"
#include "workspace/wikilinks.h"

namespace fs = std::filesystem;
using files_test::write_file;
using nubo::json;

namespace {

// The prefix is the one both list_dir and the scan command are registered with; 13 is EACCES, so
// the text holds only where a denied open reports that error.
const std::string kUnreadableDirText = "读取目录失败: Permission denied (os error 13)";
const std::string kKelvinName = "kelvin.mar\u212Adown";  // folds to ".markdown"

// Each entry of the tree stands for one rule, so adding an entry changes the exact lists and
// counts the tests compare. The suite must run as root: the scan is expected to read files of mode
// 0, and as_nobody has to change its user.
class Workspace : public files_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // The unprivileged child must reach the tree.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    w_ = at("w");
    // The four folders after sub/deep hold notes that must show up nowhere. "onlyhtml" is listed
    // as a folder but adds nothing to the link index.
    for (const char* d : {"w/sub/deep", "w/.git", "w/node_modules", "w/target", "w/__pycache__",
                          "w/onlyhtml", "w/locked"})
      mkdirs(d);
    write_file(at("w/a.md"), "[[B]] then [[ sub/c | C ]] and [[#h]]");
    write_file(at("w/B.md"), "[[a]][[a|again]]");
    write_file(at("w/note.md"), "");
    // Neither an embed nor a target with a "]" inside counts as a link, so this file is indexed
    // with no links.
    write_file(at("w/note2.md"), "![[img.png]] [[a]b]]");
    write_file(at("w/Notes.MD"), "[[note]]");
    write_file(at("w/notes.txt"), "[[a]]");
    // Shares its stem with the skipped folder "target" and must still be found, so skipping goes
    // by the whole folder name.
    write_file(at("w/target.md"), "");
    // The listing keeps the backslash in the name, while the index reports this file as
    // "back/slash.md".
    write_file(at("w/back\\slash.md"), "[[a]]");
    write_file(at("w/old.md"), "");
    write_file(at("w/" + kKelvinName), "");
    // The name is not valid UTF-8 and is reported with U+FFFD in place of the byte.
    write_file(at("w/\xFF.md"), "[[\xFF]]");
    write_file(at("w/secret.md"), "[[hidden]]");
    write_file(at("w/.hidden.md"), "[[x]]");
    write_file(at("w/.git/in.md"), "[[x]]");
    write_file(at("w/node_modules/m.md"), "[[x]]");
    write_file(at("w/target/t.md"), "[[x]]");
    write_file(at("w/__pycache__/p.md"), "[[x]]");
    // The link inside backticks is expected in the index as well.
    write_file(at("w/sub/c.md"), "[[a]]\n`[[code]]`");
    // The text starts with a byte order mark, which must not disturb the link right after it.
    write_file(at("w/sub/deep/d.md"), "\xEF\xBB\xBF[[deep]]");
    write_file(at("w/onlyhtml/page.HTML"), "<p>[[x]]</p>");
    write_file(at("w/locked/l.md"), "[[l]]");
    // The length is given because the text would otherwise end at its leading NUL.
    write_file(at("w/bin.dat"), std::string("\0\1\2", 3));
    // Opening a FIFO for reading can block until a writer comes. The listing shows it, but the
    // scan and the link lookup must leave it out.
    ASSERT_EQ(mkfifo(at("w/fifo.md").c_str(), 0644), 0);
    // Reading this link's target never reaches an end, so the scan has to drop it by file type and
    // not by size.
    fs::create_symlink("/dev/zero", at("w/zero.md"));
    fs::create_symlink(at("w/a.md"), at("w/x.md"));
    // A linked folder is neither listed nor walked, so sub/c.md is indexed once and not again
    // below linkdir.
    fs::create_symlink(at("w/sub"), at("w/linkdir"));
    // A time before 1970 is negative; the index is expected to give 0 for it.
    struct utimbuf old{-100, -100};
    ASSERT_EQ(utime(at("w/old.md").c_str(), &old), 0);
    struct utimbuf fixed{1700000000, 1700000000};
    ASSERT_EQ(utime(at("w/a.md").c_str(), &fixed), 0);
    // Mode 0 shuts out the unprivileged child while root still reads both entries, so one tree
    // serves both kinds of scan.
    chmod(at("w/locked").c_str(), 0);
    chmod(at("w/secret.md").c_str(), 0);
  }
  void TearDown() override {
    // Opened again before the base teardown, since without root's rights nobody could enter the
    // folder or remove l.md from it.
    chmod(at("w/locked").c_str(), 0755);
    TempHome::TearDown();
  }
  std::string w_;
};

// Runs `body` in a child that has dropped to an unprivileged user; its text.
std::string as_nobody(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The group goes first: once the user is dropped, the process may no longer change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // Only the returned text reaches the parent. An EXPECT that fails inside the body would be
    // counted in the child and lost.
    std::string out = body();
    if (write(fds[1], out.data(), out.size()) < 0) _exit(3);
    // Leaves without running the exit handlers or flushing the stdio buffers that were copied from
    // the parent by the fork.
    _exit(0);
  }
  // The parent's copy of the write end must be closed, or the read loop would never see the end of
  // the data.
  close(fds[1]);
  std::string out;
  char buf[4096];
  // Reads to the end before waiting: a child with more text than the pipe holds would block in
  // write and never exit.
  for (ssize_t r; (r = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(r));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return out;
}

// Folds the result and the error into one value: an index is an object, a failure a plain string.
// Tests can thus compare either with json(text).
json scan(const std::string& root, nubo::ScanLimits limits = {}, nubo::StillWanted wanted = {}) {
  // The walk runs on the calling thread here, where the command hands it to another one.
  auto inline_walk = [](const std::function<nubo::WalkResult()>& walk) { return walk(); };
  auto r = nubo::scan_wiki_index(root, limits, wanted, inline_walk);
  return r ? *r : json(r.error());
}

std::vector<std::string> file_paths(const json& index) {
  std::vector<std::string> out;
  // Sorted below because the order in which folders are read is not fixed.
  for (const auto& f : index["files"]) out.push_back(f["path"]);
  std::sort(out.begin(), out.end());
  return out;
}

// Byte order puts "Notes.MD" before "a.md", as capitals have lower codes. The exact list also
// proves what is left out: dot files, the skipped folders, linkdir, bin.dat and notes.txt.
TEST_F(Workspace, ListDirGivesFoldersThenDocumentsInByteOrder) {
  nubo::App app;
  auto r = files_test::call_command(app, "list_dir", {{"dir", w_}});
  ASSERT_TRUE(r) << r.error();
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& e : *r) {
    EXPECT_EQ(e["path"], w_ + "/" + e["name"].get<std::string>());
    got.emplace_back(e["name"], e["isDir"]);
  }
  std::vector<std::pair<std::string, bool>> want = {
      {"locked", true},      {"onlyhtml", true},    {"sub", true},         {"B.md", false},
      {"Notes.MD", false},   {"a.md", false},       {"back\\slash.md", false},
      {"fifo.md", false},    {kKelvinName, false},  {"note.md", false},    {"note2.md", false},
      {"old.md", false},     {"secret.md", false},  {"target.md", false},  {"x.md", false},
      {"zero.md", false},    {"\uFFFD.md", false}};
  EXPECT_EQ(got, want);

  auto html = nubo::list_dir(at("w/onlyhtml"));
  ASSERT_TRUE(html);
  // Asserted, not expected, because the next line reads the first entry.
  ASSERT_EQ(html->size(), 1u);
  EXPECT_EQ((*html)[0].name, "page.HTML");
  // A trailing separator is not doubled.
  auto slash = nubo::list_dir(w_ + "/sub/");
  ASSERT_TRUE(slash);
  // Entry 0 is the folder "deep" and not c.md, since folders come first.
  EXPECT_EQ(slash->at(0).path, w_ + "/sub/deep");
}

// The listing and the scan must refuse a bad root with the same text, which repeats the path as it
// was given: the ".." in the fourth case is not resolved away.
TEST_F(Workspace, ListDirAndScanFailures) {
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {at("w/a.md"), "不是目录: " + at("w/a.md")},
      {at("w/missing"), "不是目录: " + at("w/missing")},
      {"", "不是目录: "},
      {at("w/linkdir/../nope"), "不是目录: " + at("w/linkdir/../nope")},
  };
  for (const Case& c : cases) {
    auto l = nubo::list_dir(c.path);
    ASSERT_FALSE(l) << c.path;
    EXPECT_EQ(l.error(), c.text);
    EXPECT_EQ(scan(c.path), json(c.text));
  }
  // A link to a folder is a folder for these checks.
  EXPECT_TRUE(nubo::list_dir(at("w/linkdir")));
  // Needs the child, as root could list the folder in spite of its mode.
  EXPECT_EQ(as_nobody([&] {
              auto l = nubo::list_dir(at("w/locked"));
              return l ? std::string("listed") : l.error();
            }),
            kUnreadableDirText);
}

// Compares the whole index as root first, then the same scan without privileges. Fifteen files are
// expected; fifo.md and zero.md are listed by list_dir but missing here, as are the HTML page and
// notes.txt.
TEST_F(Workspace, ScanIndexesReadableMarkdownFilesAndTheirLinks) {
  json index = scan(w_);
  ASSERT_TRUE(index.is_object()) << index;
  EXPECT_FALSE(index.contains("truncated"));
  std::vector<std::string> want = {"B.md",     "Notes.MD",  "a.md",      "back/slash.md",
                                   kKelvinName, "locked/l.md", "note.md", "note2.md",
                                   "old.md",    "secret.md", "sub/c.md",  "sub/deep/d.md",
                                   "target.md", "x.md",      "\uFFFD.md"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(file_paths(index), want);

  std::map<std::string, json> by_path;
  // Keeps the files in the order they arrived, which the map loses and the link check below needs.
  std::vector<std::string> order;
  for (const auto& f : index["files"]) {
    by_path[f["path"]] = f;
    order.push_back(f["path"]);
  }
  EXPECT_EQ(by_path["a.md"]["mtime"], 1700000000);
  EXPECT_EQ(by_path["old.md"]["mtime"], 0);
  EXPECT_GT(by_path["note.md"]["mtime"].get<std::uint64_t>(), 1700000000u);

  // Links in file order, then text order within a file.
  std::map<std::string, std::vector<json>> links;
  // The position of a link's file may stay or grow but never fall back: positions 0, 0, 1 pass, 0,
  // 1, 0 fail. A source that is not among the files gets order.size() and stops the test.
  std::size_t last = 0;
  for (const auto& l : index["links"]) {
    auto pos = static_cast<std::size_t>(std::find(order.begin(), order.end(), l["src"]) - order.begin());
    ASSERT_LT(pos, order.size()) << l;
    EXPECT_GE(pos, last) << l;
    last = pos;
    links[l["src"]].push_back(json::array({l["target"], l["alias"]}));
  }
  using V = std::vector<json>;
  // Spaces around target and alias are trimmed, and the heading link [[#h]] is not indexed.
  EXPECT_EQ(links["a.md"], (V{{"B", nullptr}, {"sub/c", "C"}}));
  EXPECT_EQ(links["x.md"], links["a.md"]);
  EXPECT_EQ(links["B.md"], (V{{"a", nullptr}, {"a", "again"}}));
  EXPECT_EQ(links["sub/c.md"], (V{{"a", nullptr}, {"code", nullptr}}));
  EXPECT_EQ(links["sub/deep/d.md"], (V{{"deep", nullptr}}));
  EXPECT_EQ(links["\uFFFD.md"], (V{{"\u00FF", nullptr}}));  // read as windows-1252
  // Uses count because operator[] would insert an empty entry and upset the size checked next.
  EXPECT_EQ(links.count("note2.md"), 0u);
  EXPECT_EQ(links.size(), 10u);  // also back/slash.md, Notes.MD, locked/l.md, secret.md

  // An unprivileged scan leaves out what it cannot read, silently.
  json limited = json::parse(as_nobody([&] { return scan(w_).dump(); }));
  auto paths = file_paths(limited);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "secret.md"), 0);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "locked/l.md"), 0);
  // Fifteen less the two checked above, so nothing else may go missing.
  EXPECT_EQ(paths.size(), want.size() - 2);
  for (const auto& l : limited["links"]) EXPECT_NE(l["src"], "secret.md");
}

TEST_F(Workspace, ScanStopsAtItsBounds) {
  // Twelve folders deep, one note per level; a big note; many entries.
  std::string deep = "d";
  // Leaves twelve n.md files; with big.md and small.md that makes the 14 files of the unlimited
  // scan.
  for (int i = 0; i < 12; ++i) {
    mkdirs("bounds/" + deep);
    write_file(at("bounds/" + deep + "/n.md"), "[[n]]");
    deep += "/d";
  }
  write_file(at("bounds/big.md"), "[[big]]" + std::string(3000, ' '));
  write_file(at("bounds/small.md"), "[[small]]");

  json whole = scan(at("bounds"));
  EXPECT_EQ(whole["files"].size(), 14u);
  EXPECT_FALSE(whole.contains("truncated"));

  // With depth 3, the two notes at the top and three n.md remain, which makes 5. big.md has 3007
  // bytes, so a limit of 1000 keeps it as a file but drops its link: 14 files, 13 links, and this
  // does not count as truncated.
  struct Case {
    const char* what;
    nubo::ScanLimits limits;
    std::size_t files, links;
    bool truncated;
  } cases[] = {
      {"depth", {.max_depth = 3}, 5, 5, true},
      {"big file", {.max_file_bytes = 1000}, 14, 13, false},
      {"bytes", {.max_bytes = 100}, 0, 0, true},
  };
  for (const Case& c : cases) {
    json r = scan(at("bounds"), c.limits);
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(r.is_object()) << r;
    // Zero means the counts are not checked: which files fit into 100 bytes depends on the order
    // in which the folder is read.
    if (c.files) {
      EXPECT_EQ(r["files"].size(), c.files);
      EXPECT_EQ(r["links"].size(), c.links);
    }
    // The key is absent from a complete index, so a missing key counts as false.
    EXPECT_EQ(r.value("truncated", false), c.truncated);
  }
  json few = scan(at("bounds"), {.max_entries = 2});
  EXPECT_EQ(few["truncated"], true);
  EXPECT_LE(few["files"].size(), 2u);

  // A root of "/" ends within its entry bound, whatever the machine holds.
  json everything = scan("/", {.max_entries = 2000});
  EXPECT_TRUE(everything.is_object());
}

TEST_F(Workspace, ScanEndsWhenNoLongerWanted) {
  int asked = 0;
  // Answers yes twice and no from the third question on, so the scan is stopped after it has
  // begun; the next line stops it at the first question.
  EXPECT_EQ(scan(w_, {}, [&] { return ++asked < 3; }), json(nubo::kScanCancelled));
  EXPECT_EQ(scan(w_, {}, [] { return false; }), json(nubo::kScanCancelled));

  // Through the command: a window's scan answers; a destroyed window's
  // number is gone with it.
  nubo::App app;
  nubo::testing::FakeShell fake(app.shell);
  // The second scan raises the window's number from 1 to 2 and must still finish, so a finished
  // scan leaves nothing behind that stops the next one.
  for (int i = 0; i < 2; ++i) {
    auto r = files_test::call_command(app, "scan_wiki_index", {{"root", w_}}, "file-1");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(file_paths(*r).size(), 15u);
  }
  // With the entry gone, a scan still running for this window would find no number to match and
  // end.
  nubo::on_window_event(app, "file-1", nubo::shell::WindowEvent{nubo::shell::WindowEventKind::Destroyed});
  EXPECT_EQ(app.windows.scan_generation.with([](auto& m) { return m.count("file-1"); }), 0u);
}

TEST_F(Workspace, ResolveDocLinkAnswersOnlyForDocuments) {
  const std::string a = at("w/a.md");
  // The href is trimmed, U+3000 included, but neither a "#part" nor "%2E" is interpreted. An
  // absolute path ignores the base, and x.md answers with the file it links to. Folders, devices,
  // FIFOs and other file types give nothing, while notes.txt is accepted although the listing
  // omits it.
  struct Case {
    std::string base, href;
    std::optional<std::string> want;
  } cases[] = {
      {w_, "", std::nullopt},
      {w_, "  \u3000 ", std::nullopt},
      {w_, "#top", std::nullopt},
      {w_, "https://example.com/a.md", std::nullopt},
      {w_, "sub", std::nullopt},
      {w_, "a.md", a},
      {w_, " \ta.md\u3000", a},
      {w_, "./sub/../a.md", a},
      {w_, "x.md", a},
      {"/nowhere", a, a},
      {w_, "file://" + a, a},
      {w_, "file://", std::nullopt},
      {w_, "a.md#part", std::nullopt},
      {w_, "a%2Emd", std::nullopt},
      {w_, "Notes.MD", at("w/Notes.MD")},
      {w_, "notes.txt", at("w/notes.txt")},
      {w_, "onlyhtml/page.HTML", at("w/onlyhtml/page.HTML")},
      {w_, "bin.dat", std::nullopt},
      {w_, "fifo.md", std::nullopt},
      {w_, "zero.md", std::nullopt},
      {w_, "/proc/self/environ", std::nullopt},
      {w_, "/dev/zero", std::nullopt},
      {w_, "missing.md", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nubo::resolve_doc_link(c.base, c.href), c.want) << c.base << " " << c.href;
  }
  // With no base, relative links are looked up in the working folder.
  std::string before = fs::current_path();
  fs::current_path(w_);
  EXPECT_EQ(nubo::resolve_doc_link("", "a.md"), a);
  // The working folder belongs to the whole process, so it is put back for the tests that follow.
  // The check above is an EXPECT so that a failure cannot skip this line.
  fs::current_path(before);

  nubo::App app;
  auto r = files_test::call_command(app, "resolve_doc_link", {{"baseDir", w_}, {"href", "B.md"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json(at("w/B.md")));
}

TEST(WorkspaceDialog, PickFolderShowsTheFolderDialog) {
  nubo::App app;
  std::vector<nubo::shell::DialogRequest> asked;
  std::optional<std::string> answer = "/chosen/folder";
  bool fail = false;
  // The lambda holds references, so changing answer or fail below changes what the next dialog
  // does.
  app.shell.run_dialog = [&](const nubo::shell::DialogRequest& req) -> std::optional<std::string> {
    asked.push_back(req);
    if (fail) throw std::runtime_error("gone");
    return answer;
  };
  EXPECT_EQ(*files_test::call_command(app, "pick_folder", json::object(), "file-2"), json("/chosen/folder"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, nubo::shell::DialogKind::OpenFolder);
  EXPECT_EQ(asked[0].parent_label, "file-2");
  EXPECT_TRUE(asked[0].title.empty());
  EXPECT_TRUE(asked[0].filters.empty());
  answer.reset();
  // A dialog closed without a choice is a null answer, not an error.
  EXPECT_EQ(*files_test::call_command(app, "pick_folder", json::object()), json(nullptr));
  fail = true;
  auto r = files_test::call_command(app, "pick_folder", json::object());
  ASSERT_FALSE(r);
  // An exception thrown by the shell must come back as this error text and not escape from the
  // command.
  EXPECT_EQ(r.error(), "channel closed");
}

TEST_F(Workspace, PickAndReadBibReadsTheChosenFile) {
  nubo::App app;
  std::vector<nubo::shell::DialogRequest> asked;
  std::optional<std::string> answer;
  app.shell.run_dialog = [&](const nubo::shell::DialogRequest& req) {
    asked.push_back(req);
    return answer;
  };
  // The byte order mark must be missing from the content that is returned.
  write_file(at("refs.bib"), "\xEF\xBB\xBF@book{k, title={T}}");
  // The four bytes are two characters in GBK and not valid UTF-8, so the reader has to detect the
  // encoding.
  write_file(at("gbk.bib"), "@book{k, title={\xD6\xD0\xCE\xC4}}");
  struct Case {
    std::optional<std::string> chosen;
    json want;
  } cases[] = {
      {std::nullopt, nullptr},
      {at("refs.bib"), {{"name", "refs.bib"}, {"path", at("refs.bib")}, {"content", "@book{k, title={T}}"}}},
      {at("gbk.bib"), {{"name", "gbk.bib"}, {"path", at("gbk.bib")}, {"content", "@book{k, title={中文}}"}}},
      {root_ + "/", "读取失败: Is a directory (os error 21)"},
      {at("missing.bib"), "读取失败: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    answer = c.chosen;
    auto r = files_test::call_command(app, "pick_and_read_bib", json::object(), "file-3");
    EXPECT_EQ(r ? *r : json(r.error()), c.want);
    if (r && r->is_object()) {
      std::vector<std::string> keys;
      for (auto& [k, v] : r->items()) keys.push_back(k);
      // Sorted keys would start with "content", so this also checks that the reply keeps the order
      // of insertion.
      EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "content"}));
    }
  }
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].kind, nubo::shell::DialogKind::OpenFile);
  EXPECT_EQ(asked[0].parent_label, "file-3");
  ASSERT_EQ(asked[0].filters.size(), 2u);
  EXPECT_EQ(asked[0].filters[0].name, "BibTeX");
  EXPECT_EQ(asked[0].filters[0].extensions, std::vector<std::string>{"bib"});
  EXPECT_EQ(asked[0].filters[1].name, "所有文件");
  EXPECT_EQ(asked[0].filters[1].extensions, std::vector<std::string>{"*"});
}

// The shared grammar: the preview's scan reads the same rows.
TEST(WikiLinks, FindWikiLinksFollowsTheSharedFixture) {
  // Built from the path the compiler was given, so the source tree must still be there when the
  // test runs.
  fs::path file = fs::path(__FILE__).parent_path() / ".." / ".." / "tests" / "fixtures" / "wikilinks.json";
  json fixture = json::parse(files_test::read_file(file.string()));
  // Guards against a fixture with few or no rows, with which the loop would pass without testing
  // much.
  ASSERT_GT(fixture["cases"].size(), 20u);
  for (const auto& c : fixture["cases"]) {
    std::string text = c["text"];
    std::vector<nubo::FoundLink> want;
    for (const auto& l : c["links"]) {
      std::string target = l["target"];
      if (target.starts_with("#")) continue;  // heading links are not indexed
      std::optional<std::string> alias;
      if (l["alias"].is_string()) {
        // The fixture holds the alias untrimmed; one that is blank after trimming counts as no
        // alias.
        std::string trimmed(nubo::trim_js_space(l["alias"].get<std::string>()));
        if (!trimmed.empty()) alias = trimmed;
      }
      want.push_back({target, alias});
    }
    EXPECT_EQ(nubo::find_wiki_links(text), want) << json(text).dump();
  }
}

TEST(WikiLinks, BrokenUtf8AndLongTextsAreScannedWhole) {
  // Stray bytes before and after do not hide the link, and the bad byte inside stays in the target
  // unchanged.
  EXPECT_EQ(nubo::find_wiki_links("\xE6\x97[[a\xFF]]\xC3"), (std::vector<nubo::FoundLink>{{"a\xFF", std::nullopt}}));
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "[[p" + std::to_string(i) + "]] ";
  EXPECT_EQ(nubo::find_wiki_links(many).size(), 1000u);
  // A long run of opening brackets that is never closed must end with no links.
  EXPECT_EQ(nubo::find_wiki_links(std::string(100000, '[')).size(), 0u);
  EXPECT_EQ(nubo::trim_js_space("\xE3\x80"), "\xE3\x80");  // a cut-off U+3000 is no space
}

}  // namespace
