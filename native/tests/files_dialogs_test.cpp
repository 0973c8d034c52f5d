// The dialog commands with a scripted shell: what they ask the dialog for,
// what they read or write with the answer, and what they reply.
#include <mutex>
#include <sys/stat.h>

#include "files/dialogs.h"
#include "files_support.h"

namespace fs = std::filesystem;
using files_test::read_file;
using files_test::write_file;
using nubo::json;
using nubo::shell::DialogFilter;
using nubo::shell::DialogKind;
using nubo::shell::DialogRequest;

namespace {

// Runs the dialog commands against a scripted shell. SetUp swaps the app's dialog and print hooks
// for lambdas that record what they are asked and hand back what the test prepared. A test sets
// answer_ or throw_, runs a command through call(), then compares the reply, the recorded request
// and the files on disk. The script stays in force until it is changed, so one answer can serve
// several calls.
class Dialogs : public files_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // The request and thread id are stored before the throw, so a failing dialog still leaves its
    // request behind. The lock is there because this runs on another thread than the test body.
    app_.shell.run_dialog = [this](const DialogRequest& req) -> std::optional<std::string> {
      std::lock_guard l(mutex_);
      requests_.push_back(req);
      dialog_threads_.push_back(std::this_thread::get_id());
      if (throw_) throw std::runtime_error("dialog gone");
      return answer_;
    };
    // Only the label "gone" reports failure; ThreadsAndPrinting uses it to get the error reply.
    app_.shell.print_window = [this](const std::string& label) {
      printed_.push_back(label);
      return label != "gone";
    };
  }
  nubo::Reply call(const std::string& name, json args = json::object(),
                   const std::string& label = "main") {
    return files_test::call_command(app_, name, std::move(args), label);
  }
  // Needs at least one recorded request, since back() on an empty vector is undefined. The
  // reference lasts only until the next dialog is recorded.
  const DialogRequest& last() const { return requests_.back(); }

  nubo::App app_;
  std::mutex mutex_;
  // No value stands for a dialog the user cancelled.
  std::optional<std::string> answer_;
  bool throw_ = false;
  std::vector<DialogRequest> requests_;
  std::vector<std::thread::id> dialog_threads_;
  std::vector<std::string> printed_;
};

// Order counts, both among the filters and among the extensions of one filter.
bool same_filters(const std::vector<DialogFilter>& a, const std::vector<DialogFilter>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].extensions != b[i].extensions) return false;
  }
  return true;
}

TEST_F(Dialogs, PickAndReadRepliesThePickedFile) {
  // These four bytes are 中文 in GBK and not valid UTF-8, so the reply below also shows that the
  // content was decoded.
  write_file(at("笔记.txt"), "\xD6\xD0\xCE\xC4");
  write_file(at("\xFF.md"), "bad name");
  mkdirs("folder");
  answer_ = at("笔记.txt");
  auto r = call("pick_and_read", json::object(), "editor-2");
  ASSERT_TRUE(r) << r.error();
  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ(r->dump(), R"({"name":"笔记.txt","path":")" + at("笔记.txt") + R"(","content":"中文"})");
  EXPECT_EQ(last().kind, DialogKind::OpenFile);
  EXPECT_EQ(last().parent_label, "editor-2");
  EXPECT_TRUE(last().title.empty());
  EXPECT_FALSE(last().default_name);
  EXPECT_TRUE(same_filters(last().filters, {{"Markdown", {"md", "markdown", "txt"}},
                                             {"HTML", {"html", "htm"}},
                                             {"所有文件", {"*"}}}));
  // The dialog must not run on the thread that issued the command.
  EXPECT_NE(dialog_threads_.back(), std::this_thread::get_id());

  struct Case {
    std::optional<std::string> answer;
    nubo::Reply reply;
  };
  // A cancel is a null reply, not an error. The file with byte FF in its name is opened by its
  // real bytes, yet name and path come back with U+FFFD in that place, so the replied path differs
  // from the one on disk. The .ssh folder was not created here, and the reply is the plain "not
  // found" rather than the guard's refusal.
  const std::vector<Case> cases = {
      {std::nullopt, json(nullptr)},
      {at("\xFF.md"),
       json({{"name", "\xEF\xBF\xBD.md"}, {"path", at("\xEF\xBF\xBD.md")}, {"content", "bad name"}})},
      {at("missing.md"), std::unexpected(std::string("读取失败: No such file or directory (os error 2)"))},
      {at("folder"), std::unexpected(std::string("读取失败: Is a directory (os error 21)"))},
      {home_ + "/.ssh", std::unexpected(std::string("读取失败: No such file or directory (os error 2)"))},
  };
  for (const Case& c : cases) {
    answer_ = c.answer;
    EXPECT_EQ(call("pick_and_read"), c.reply) << c.answer.value_or("(cancel)");
  }
}

TEST_F(Dialogs, SaveAsWritesTheChosenFile) {
  write_file(at("old.md"), "old");
  mkdirs("home/.ssh");
  // An unusual mode set beforehand, so that the check after the loop can tell whether saving over
  // the file keeps it.
  ASSERT_EQ(chmod(at("old.md").c_str(), 0600), 0);
  struct Case {
    std::optional<std::string> default_name;
    std::optional<std::string> answer;
    std::string preset;
    nubo::Reply reply;
  };
  // The preset is the name the dialog must offer: 未命名.md when no name is given, otherwise the name
  // unchanged. "notes" gets no extension here, while pick_save_path would add one.
  const std::vector<Case> cases = {
      {std::nullopt, at("new.md"), "未命名.md", json(at("new.md"))},
      {"notes", at("notes"), "notes", json(at("notes"))},
      {"x.md", std::nullopt, "x.md", json(nullptr)},
      {"x.md", at("old.md"), "x.md", json(at("old.md"))},
      // A path chosen by the user is not guarded.
      {"config", home_ + "/.ssh/config", "config", json(home_ + "/.ssh/config")},
      {"x.md", at("nofolder/x.md"), "x.md",
       std::unexpected(std::string("写入失败: No such file or directory (os error 2)"))},
  };
  for (const Case& c : cases) {
    json args = {{"content", "正文"}};
    if (c.default_name) args["defaultName"] = *c.default_name;
    answer_ = c.answer;
    EXPECT_EQ(call("save_as", args), c.reply) << c.preset;
    EXPECT_EQ(last().kind, DialogKind::SaveFile);
    EXPECT_EQ(last().default_name, c.preset);
    EXPECT_TRUE(same_filters(last().filters, {{"Markdown", {"md", "markdown"}}}));
    // Only a reply holding a path has a file to read back; a cancel and a failed write are left
    // out.
    if (c.answer && c.reply && !c.reply->is_null()) EXPECT_EQ(read_file(*c.answer), "正文");
  }
  struct stat st;
  ASSERT_EQ(stat(at("old.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A failed save must not create the missing parent folder.
  EXPECT_FALSE(fs::exists(at("nofolder")));
  // The exact listing also shows that no temporary file stays behind next to the saved ones.
  EXPECT_EQ(files_test::listing(root_),
            (std::vector<std::string>{"home", "new.md", "notes", "old.md"}));
}

TEST_F(Dialogs, PickSavePathPresetsAndFilters) {
  struct Case {
    std::optional<std::string> default_name, format;
    std::string preset;
    DialogFilter filter;
  };
  const DialogFilter md{"Markdown", {"md"}};
  // A known extension is replaced by that of the format, whatever its case: "Report.PDF" with
  // "tex" gives "Report.tex". Only the last one goes, so "only.md.txt" becomes "only.md.html", and
  // an unknown one stays, so "notes.v2" becomes "notes.v2.md". The format itself is
  // case-sensitive: "TEX", like "docx" or no format, falls back to Markdown.
  const std::vector<Case> cases = {
      {"未命名.md", "md", "未命名.md", md},
      {"draft.markdown", "html", "draft.html", {"HTML", {"html"}}},
      {"a.tar.md", "pdf", "a.tar.pdf", {"PDF", {"pdf"}}},
      {"x.HTM", "md", "x.md", md},
      {"readme", "TEX", "readme.md", md},
      {std::nullopt, "tex", "未命名.tex", {"LaTeX", {"tex"}}},
      {"Report.PDF", "tex", "Report.tex", {"LaTeX", {"tex"}}},
      {"notes.v2", std::nullopt, "notes.v2.md", md},
      {"paper.txt", "docx", "paper.md", md},
      {"only.md.txt", "html", "only.md.html", {"HTML", {"html"}}},
  };
  for (const Case& c : cases) {
    json args = json::object();
    if (c.default_name) args["defaultName"] = *c.default_name;
    if (c.format) args["format"] = *c.format;
    // The answer has no extension and must come back exactly so; presets and filters do not alter
    // what the user chose.
    answer_ = at("chosen without extension");
    EXPECT_EQ(call("pick_save_path", args), json(at("chosen without extension"))) << c.preset;
    EXPECT_EQ(last().default_name, c.preset);
    EXPECT_TRUE(same_filters(last().filters, {c.filter})) << c.preset;
    EXPECT_EQ(last().kind, DialogKind::SaveFile);
  }
  answer_ = std::nullopt;
  EXPECT_EQ(call("pick_save_path", json::object()), json(nullptr));
  // The command replies with a path and creates nothing, so the folder holds only "home" even
  // after all the picks.
  EXPECT_EQ(files_test::listing(root_), std::vector<std::string>{"home"});
}

TEST_F(Dialogs, SaveDialogsOpenInTheDocumentsFolderOrTheGivenOne) {
  // The configuration folder under the temporary home, whatever runs the tests.
  struct XdgConfigUnset {
    // Initialised before the constructor body runs, so the old value is saved before the variable
    // is unset; the destructor puts it back when the test ends.
    std::optional<std::string> saved = files_test::getenv_opt("XDG_CONFIG_HOME");
    XdgConfigUnset() { unsetenv("XDG_CONFIG_HOME"); }
    ~XdgConfigUnset() { files_test::restore_env("XDG_CONFIG_HOME", saved); }
  } xdg;
  mkdirs("docs/notes");
  const std::string notes = at("docs/notes");
  // Every dialog here is cancelled: only the start folder asked for matters, and nothing is
  // written.
  answer_ = std::nullopt;
  auto start = [&](const char* cmd, json args) {
    args["content"] = "x";
    call(cmd, args);
    return last().start_folder;
  };
  // Without a documents folder the home folder.
  EXPECT_EQ(start("save_as", json::object()), home_);
  // Made only now, because the check above needs a home without it.
  mkdirs("home/Documents");
  struct Case {
    json folder;
    std::optional<std::string> want;
  };
  // Only an absolute folder that exists is used. An empty, relative or missing one falls back to
  // Documents without an error, and null means the key is left out of the arguments.
  const std::vector<Case> cases = {
      {notes, notes},
      {"", home_ + "/Documents"},
      {"docs/notes", home_ + "/Documents"},          // relative
      {at("docs/missing"), home_ + "/Documents"},    // gone
      {nullptr, home_ + "/Documents"},
  };
  for (const Case& c : cases) {
    for (const char* cmd : {"save_as", "pick_save_path"}) {
      json args = json::object();
      if (!c.folder.is_null()) args["folder"] = c.folder;
      EXPECT_EQ(start(cmd, args), c.want) << cmd << " " << c.folder.dump();
    }
  }
  // A wrong type, or a NUL byte that would cut the path short, is refused before any dialog.
  const size_t asked = requests_.size();
  EXPECT_FALSE(call("save_as", {{"content", "x"}, {"folder", 3}}));
  EXPECT_FALSE(call("pick_save_path", {{"folder", notes + std::string(1, '\0') + "x"}}));
  // An unchanged count proves that both calls failed before reaching the dialog.
  EXPECT_EQ(requests_.size(), asked);
  // The user's own documents folder, named in user-dirs.dirs.
  mkdirs("home/.config");
  mkdirs("home/Dokumente");
  // $HOME in the entry must expand to the temporary home, and the folder named there wins over
  // Documents, which still exists.
  write_file(at("home/.config/user-dirs.dirs"), "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(start("pick_save_path", json::object()), home_ + "/Dokumente");
  // An entry that names just the home folder does not count as a documents folder, so Documents is
  // used again.
  write_file(at("home/.config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
  EXPECT_EQ(start("pick_save_path", json::object()), home_ + "/Documents");
}

TEST_F(Dialogs, ADialogThatNeverAnswers) {
  // The exception must not escape to the caller: each command turns it into the same error reply.
  throw_ = true;
  for (const char* name : {"pick_and_read", "save_as", "pick_save_path"}) {
    EXPECT_EQ(call(name, {{"content", "x"}}), nubo::Reply(std::unexpected(std::string("channel closed"))))
        << name;
  }
}

TEST_F(Dialogs, ThreadsAndPrinting) {
  // The commands that wait for a dialog are registered as tasks, whereas printing is bound to the
  // main thread.
  for (const char* name : {"pick_and_read", "save_as", "pick_save_path"})
    EXPECT_EQ(nubo::find_command(name)->runs, nubo::Runs::Task) << name;
  EXPECT_EQ(nubo::find_command("print_webview")->runs, nubo::Runs::MainThread);
  EXPECT_EQ(call("print_webview", json::object(), "editor-3"), json(nullptr));
  EXPECT_EQ(printed_, std::vector<std::string>{"editor-3"});
  auto r = call("print_webview", json::object(), "gone");
  ASSERT_FALSE(r);
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(r.error().rfind("打印失败: ", 0), 0u) << r.error();
}

}  // namespace
