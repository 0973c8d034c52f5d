// The wiki example's vault: written into a private folder of TMPDIR through
// the bridge command; planted folders and links are refused.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "app/windows.h"
#include "fake_shell.h"
#include "files_support.h"
#include "workspace/example_vault.h"

namespace fs = std::filesystem;
using files_test::read_file;
using files_test::write_file;
using nubo::json;

namespace {

// Points TMPDIR below the test's temporary home, so the command works there and not in the real
// temporary folder, and puts the variable back afterwards.
class ExampleVault : public files_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    const char* t = std::getenv("TMPDIR");
    // The value is copied before setenv runs, since that may invalidate the pointer from getenv.
    // The optional also remembers that the variable was unset, which is not the same as empty.
    saved_tmp_ = t ? std::optional<std::string>(t) : std::nullopt;
    tmp_ = at("tmp");
    setenv("TMPDIR", tmp_.c_str(), 1);
    // The folder name ends in the user id, so users who share a temporary folder get separate
    // vaults.
    vault_ = tmp_ + "/nubo-wiki-example-" + std::to_string(getuid());
  }
  void TearDown() override {
    if (saved_tmp_) setenv("TMPDIR", saved_tmp_->c_str(), 1);
    else unsetenv("TMPDIR");
    TempHome::TearDown();
  }
  nubo::Reply call() { return files_test::call_command(app_, "create_wiki_example", json::object(), "main"); }

  nubo::App app_;
  std::optional<std::string> saved_tmp_;
  std::string tmp_, vault_;
};

TEST_F(ExampleVault, WritesTheFourLinkedFilesIntoAPrivateFolder) {
  ASSERT_EQ(call(), json(vault_));
  struct stat st {};
  // lstat looks at the entry itself, where stat would follow a link and report on its target.
  ASSERT_EQ(lstat(vault_.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: full access for the owner, none
  // for others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::vector<std::pair<std::string, std::vector<std::string>>> want = {
      {"wiki-example.md", {"# Wikilink 工作区示例", "## 文档内跳转", "[[#核心概念]]", "[[#核心概念|看这里]]",
                           "## 跨文件链接（点击在新标签打开）", "[[术语表]]", "[[注意力机制]]", "## 反向链接",
                           "笔记/ideas", "## 语法排斥（不会被误伤）", "`![[", "](https://", "`\\[[", "## 核心概念"}},
      {"术语表.md", {"# 术语表", "## 注意力机制", "见 [[注意力机制]]。", "返回：[[wiki-example|入口]]"}},
      {"概念/注意力机制.md", {"# 注意力机制", "Transformer", "相关：[[术语表]]", "返回：[[wiki-example|入口]]"}},
      {"笔记/ideas.md", {"# 想法", "从 [[wiki-example|入口文档]] 了解完整功能", "相关：[[术语表]]"}},
  };
  for (const auto& [rel, parts] : want) {
    std::string text = read_file(vault_ + "/" + rel);
    for (const auto& p : parts) EXPECT_NE(text.find(p), std::string::npos) << rel << ": " << p;
  }
  // The last heading is the entry's last section.
  std::string entry = read_file(vault_ + "/wiki-example.md");
  // The last "## " heading must be the one for 核心概念. Were that heading missing, find would give
  // npos while rfind still met an earlier heading, and the check would fail.
  EXPECT_EQ(entry.rfind("\n## "), entry.find("\n## 核心概念"));
}

TEST_F(ExampleVault, ASecondCallRewritesTheFilesAndKeepsTheUsers) {
  ASSERT_TRUE(call().has_value());
  write_file(vault_ + "/术语表.md", "edited");
  write_file(vault_ + "/mine.md", "my own");
  ASSERT_EQ(call(), json(vault_));
  // Searching backwards from position 0 can only match at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(read_file(vault_ + "/术语表.md").rfind("# 术语表", 0), 0u);
  EXPECT_EQ(read_file(vault_ + "/mine.md"), "my own");
}

TEST_F(ExampleVault, FailuresNameTheirStep) {
  struct Case {
    const char* what;
    // Sets up the obstacle on a cleared temporary folder, just before the command runs.
    std::function<void(const std::string& tmp, const std::string& vault)> plant;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {"TMPDIR below a file", [](const std::string& tmp, const std::string&) { write_file(tmp, "a file"); },
       "创建示例目录失败: "},
      {"a folder others may enter",
       [](const std::string& tmp, const std::string& vault) {
         fs::create_directories(vault);
         // Set explicitly because the umask may strip bits when the folder is created.
         chmod(vault.c_str(), 0777);
         (void)tmp;
       },
       "创建示例目录失败: "},
      {"the vault is a link",
       [this](const std::string& tmp, const std::string& vault) {
         fs::create_directories(tmp);
         fs::create_directories(at("elsewhere"));
         // The link leads to a real folder, so a check that follows links would take it for a
         // proper vault.
         fs::create_directory_symlink(at("elsewhere"), vault);
       },
       "创建示例目录失败: "},
      {"a subfolder is a link",
       [this](const std::string&, const std::string& vault) {
         fs::create_directories(vault);
         // The vault itself must pass the check for a private folder, so that the failure comes
         // from the link inside it, as the different prefix shows.
         chmod(vault.c_str(), 0700);
         fs::create_directories(at("elsewhere"));
         fs::create_directory_symlink(at("elsewhere"), vault + "/概念");
       },
       "创建目录失败: "},
      {"a file is a link",
       [this](const std::string&, const std::string& vault) {
         fs::create_directories(vault);
         chmod(vault.c_str(), 0700);
         write_file(at("bashrc"), "keep me");
         // The link leads to an existing file; a write that followed it would replace "keep me",
         // which the loop below checks.
         fs::create_symlink(at("bashrc"), vault + "/wiki-example.md");
       },
       "写入失败: "},
      {"a file is a folder",
       [](const std::string&, const std::string& vault) {
         // Creates the vault too, with a folder in the place where the entry file should go.
         fs::create_directories(vault + "/wiki-example.md");
         chmod(vault.c_str(), 0700);
       },
       "写入失败: "},
  };
  for (const auto& c : cases) {
    // Removing a link leaves its target alone, so the target folder is cleared separately and no
    // case sees what an earlier one planted.
    fs::remove_all(tmp_);
    fs::remove_all(at("elsewhere"));
    c.plant(tmp_, vault_);
    auto r = call();
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << c.what << ": " << r.error();
    EXPECT_GT(r.error().size(), c.prefix.size()) << c.what << ": the reason follows";
    // These two files would appear if the command wrote through the subfolder link or through the
    // vault link.
    EXPECT_FALSE(fs::exists(at("elsewhere/注意力机制.md"))) << c.what;
    EXPECT_FALSE(fs::exists(at("elsewhere/wiki-example.md"))) << c.what;
    // The file exists only from its own case on, so earlier cases skip this check.
    if (fs::exists(at("bashrc"))) EXPECT_EQ(read_file(at("bashrc")), "keep me") << c.what;
  }
}

}  // namespace
