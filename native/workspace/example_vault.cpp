/*
 * Writes a small set of linked Markdown notes into a per-user folder below a temporary root and
 * returns the folder's path. Folders are opened and checked one after the other, and each file is
 * then created relative to the descriptor of its checked folder, so a path swapped in between is
 * not followed. The first failure ends the run with a prefixed error text; files written before it
 * stay.
 */
#include "workspace/example_vault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "files/os_error.h"

namespace nubo {

namespace {

// The link targets in these texts must match the names in wiki_example_files, so rename both
// together.
constexpr std::string_view kEntry =
    "# Wikilink 工作区示例\n\n"
    "这个示例建立了一个由几个 Markdown 文件组成的小型知识库，并把它作为工作区打开："
    "左侧栏显示文件树，也可以切换到反向链接。\n\n"
    "## 文档内跳转\n\n"
    "点击指向标题的链接，编辑器光标和预览都会移到该标题。\n\n"
    "- 跳到核心概念：[[#核心概念]]\n"
    "- 带别名的写法：[[#核心概念|看这里]]\n\n"
    "## 跨文件链接（点击在新标签打开）\n\n"
    "- 同一文件夹：[[术语表]]\n"
    "- 子文件夹：[[注意力机制]]\n\n"
    "## 反向链接\n\n"
    "打开侧栏的“反链”标签，可以看到哪些文档链接到当前文档；例如 [[笔记/ideas]] 就链接回了这里。\n\n"
    "## 语法排斥（不会被误伤）\n\n"
    "- 行内代码里的嵌入：`![[图片.png]]`\n"
    "- Markdown 链接：[术语表](https://example.com)\n"
    "- 行内代码里的转义链接：`\\[[不是链接]]`\n\n"
    "## 核心概念\n\n"
    "这里就是上面两个链接跳转到的标题。\n";

constexpr std::string_view kGlossary =
    "# 术语表\n\n"
    "本知识库中用到的术语及其简要说明。\n\n"
    "## 注意力机制\n\n"
    "见 [[注意力机制]]。\n\n"
    "返回：[[wiki-example|入口]]\n";

constexpr std::string_view kAttention =
    "# 注意力机制\n\n"
    "注意力机制让模型为输入的各个部分分配不同的权重，是 Transformer 模型的核心组件。\n\n"
    "相关：[[术语表]]\n\n"
    "返回：[[wiki-example|入口]]\n";

constexpr std::string_view kIdeas =
    "# 想法\n\n"
    "- 把读书笔记整理成互相链接的页面\n"
    "- 从 [[wiki-example|入口文档]] 了解完整功能\n\n"
    "相关：[[术语表]]\n";

constexpr const char* kFolderFail = "创建示例目录失败: ";
constexpr const char* kDirFail = "创建目录失败: ";
constexpr const char* kWriteFail = "写入失败: ";
constexpr mode_t kPrivateDir = 0700;
constexpr mode_t kPrivateFile = 0600;

// Closes its descriptor when the scope ends. It cannot be copied, as two owners would close the
// same number twice.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Why an opened folder may not hold the vault, or "" when it may.
std::string unsafe_reason(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return os_error(errno);
  if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
  if (st.st_uid != getuid()) return "不属于当前用户";
  // The mask covers the group and other bits: 0700 passes, while 0750 leaves 050 and is refused.
  if ((st.st_mode & 077) != 0) return "其他用户可以访问";
  return "";
}

// Opens (creating when missing) the private folder `name` below `parent`,
// refusing links and folders that are not this user's own.
std::expected<int, std::string> private_dir(int parent, const std::string& name, const char* prefix) {
  // An existing entry is no error here; the open and the checks below decide whether it can be
  // used.
  if (mkdirat(parent, name.c_str(), kPrivateDir) != 0 && errno != EEXIST)
    return std::unexpected(prefix + os_error(errno));
  // The checks run on the opened folder and not on its name, so what was checked is what gets
  // used. On success the caller owns the descriptor.
  int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(prefix + os_error(errno));
  if (auto why = unsafe_reason(fd); !why.empty()) {
    close(fd);
    return std::unexpected(prefix + why);
  }
  return fd;
}

// Replaces the text of an existing file. The mode applies only when the file is created.
std::expected<void, std::string> write_all(int dir, const std::string& name, std::string_view text) {
  Fd f(openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateFile));
  if (f.fd < 0) return std::unexpected(kWriteFail + os_error(errno));
  struct stat st {};
  if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(kWriteFail + os_error(EINVAL));
  // One write may take fewer bytes than offered, so the loop goes on from where it stopped and
  // repeats a call that a signal interrupted.
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(f.fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(kWriteFail + os_error(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

const std::vector<VaultFile>& wiki_example_files() {
  // Built once and kept for the life of the process, so the returned reference stays valid.
  static const std::vector<VaultFile> files = {
      {"wiki-example.md", kEntry},
      {"术语表.md", kGlossary},
      {"概念/注意力机制.md", kAttention},
      {"笔记/ideas.md", kIdeas},
  };
  return files;
}

std::string example_temp_root() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? std::string(t) : std::string("/tmp");
}

std::expected<std::string, std::string> create_wiki_example(const std::string& temp_root) {
  std::error_code ec;
  std::filesystem::create_directories(temp_root, ec);
  if (ec) return std::unexpected(kFolderFail + os_error(ec.value()));
  // Links are followed here, unlike below: the temporary root itself may be one.
  Fd root(open(temp_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.fd < 0) return std::unexpected(kFolderFail + os_error(errno));
  const std::string name = "nubo-wiki-example-" + std::to_string(getuid());
  auto vault = private_dir(root.fd, name, kFolderFail);
  if (!vault) return std::unexpected(vault.error());
  Fd vault_fd(*vault);
  for (const auto& file : wiki_example_files()) {
    std::string rel(file.rel);
    // Only one folder level is handled: the part before the first slash is created, the rest is
    // taken as the file name.
    auto slash = rel.find('/');
    if (slash == std::string::npos) {
      if (auto w = write_all(vault_fd.fd, rel, file.text); !w) return std::unexpected(w.error());
      continue;
    }
    auto sub = private_dir(vault_fd.fd, rel.substr(0, slash), kDirFail);
    if (!sub) return std::unexpected(sub.error());
    Fd sub_fd(*sub);
    if (auto w = write_all(sub_fd.fd, rel.substr(slash + 1), file.text); !w) return std::unexpected(w.error());
  }
  // Trailing slashes are dropped, so "/tmp/" and user 1000 give "/tmp/nubo-wiki-example-1000".
  std::string base = temp_root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + name;
}

}  // namespace nubo
