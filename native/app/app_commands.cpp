// app_version and app_icon_path.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_commands.h"
#include "app/assets.h"
#include "app/bridge.h"
#include "app/paths.h"
#include "app/utf8.h"

namespace nubo {

namespace {

constexpr const char* kIconName = "nubo_icon.png";
constexpr const char* kIconWriteFailed = "写入图标失败: ";

// Creates every missing folder of `path`; errors are left to the caller's next step.
void make_dirs(const std::string& path) {
  // Starts at 1 so the leading slash of an absolute path never yields an empty prefix. Each slash,
  // and the end, closes a prefix: "/a/b" makes "/a" at i = 2, then "/a/b" at i = 4.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

std::expected<void, std::string> write_new_file(const std::string& path, std::string_view data) {
  // O_EXCL makes the open fail when the name is already taken, even by a link, so the unlink calls
  // below remove only a file that this call created.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string err = std::strerror(errno);
      close(fd);
      unlink(path.c_str());
      return std::unexpected(err);
    }
    // write may take fewer bytes than asked, so the loop goes on from what was accepted.
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // write.
  if (close(fd) != 0) {
    std::string err = std::strerror(errno);
    unlink(path.c_str());
    return std::unexpected(err);
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> app_icon_path() {
  auto dir = app_cache_dir();
  if (!dir) return std::unexpected(kIconWriteFailed + dir.error());
  make_dirs(*dir);
  std::string path = *dir + "/" + kIconName;
  // The second pass serves one case: the name was free at lstat but taken by the time of the
  // exclusive create.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat st;
    // lstat does not follow links, so a symbolic link under this name is refused as not regular.
    // An existing regular file is returned as it stands, its content not compared.
    if (lstat(path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return std::unexpected(kIconWriteFailed + path + ": not a regular file");
      return utf8_lossy(path);
    }
    auto ok = write_new_file(path, app_icon_png());
    if (ok) return utf8_lossy(path);
    if (errno != EEXIST) return std::unexpected(kIconWriteFailed + ok.error());
    // Another process wrote it meanwhile: look again.
  }
  return std::unexpected(std::string(kIconWriteFailed) + "file exists");
}

std::vector<CommandRow> app_commands() {
  return {
      {"app_version", {}, Runs::MainThread,
       [](App&, const Caller&, const json&) -> Reply { return json(kVersion); }},
      {"app_icon_path", {}, Runs::MainThread,
       [](App&, const Caller&, const json&) -> Reply {
         auto p = app_icon_path();
         if (!p) return std::unexpected(p.error());
         return json(*p);
       }},
  };
}

}  // namespace nubo
