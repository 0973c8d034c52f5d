#include "files/atomic_write.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "files/os_error.h"
#include "files/path_util.h"

namespace nubo {

namespace {

constexpr int kMaxLinkHops = 40;
constexpr const char* kTempInfix = ".nubo-tmp-";

// The temporary name is fixed per target and process, so writes to one
// target take turns.
class TargetLocks {
 public:
  void lock(const std::string& key) {
    std::unique_lock l(mutex_);
    freed_.wait(l, [&] { return !busy_.contains(key); });
    busy_.insert(key);
  }
  void unlock(const std::string& key) {
    {
      std::lock_guard l(mutex_);
      busy_.erase(key);
    }
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::set<std::string> busy_;
};

TargetLocks& target_locks() {
  static TargetLocks locks;
  return locks;
}

struct TargetGuard {
  std::string key;
  explicit TargetGuard(std::string k) : key(std::move(k)) { target_locks().lock(key); }
  ~TargetGuard() { target_locks().unlock(key); }
  TargetGuard(const TargetGuard&) = delete;
  TargetGuard& operator=(const TargetGuard&) = delete;
};

// The file that a chain of symbolic links at `path` ends in (which may not
// exist yet); `path` itself when it is no link.
std::expected<std::string, std::string> follow_links(std::string path) {
  for (int hop = 0;; ++hop) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hop == kMaxLinkHops) return std::unexpected(os_error(ELOOP));
    std::string buf(PATH_MAX, '\0');
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::unexpected(os_error(errno));
    buf.resize(static_cast<size_t>(n));
    if (!buf.empty() && buf[0] == '/') {
      path = std::move(buf);
    } else {
      auto parent = lexical_parent(path);
      path = parent && !parent->empty() ? join_path(*parent, buf) : buf;
    }
  }
}

}  // namespace

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error(errno));
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, std::string> atomic_replace(const std::string& path, const FillFile& fill,
                                                const ReplaceOptions& options) {
  if (!lexical_parent(path)) return std::unexpected(std::string("路径无父目录"));
  if (!file_name(path)) return std::unexpected(std::string("路径无文件名"));
  std::string target = path;
  if (options.follow_link) {
    auto real = follow_links(path);
    if (!real) return std::unexpected(real.error());
    target = std::move(*real);
  }
  auto parent = lexical_parent(target);
  auto name = file_name(target);
  if (!parent) return std::unexpected(std::string("路径无父目录"));
  if (!name) return std::unexpected(std::string("路径无文件名"));

  std::string temp_name = *name + kTempInfix + std::to_string(getpid());
  std::string temp = parent->empty() ? temp_name : join_path(*parent, temp_name);
  TargetGuard turn(absolute_path(temp));

  std::optional<mode_t> mode = options.mode;
  if (struct stat st; !mode && stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 0777;
  }

  // Exclusive and without following links: a name planted beside the
  // target must not redirect the write. A leftover of an earlier run of
  // this process id is ours to remove.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(temp.c_str(), flags, 0666);
  if (fd < 0 && errno == EEXIST && unlink(temp.c_str()) == 0) fd = open(temp.c_str(), flags, 0666);
  if (fd < 0) return std::unexpected(os_error(errno));

  auto fail = [&](std::string err) -> std::expected<void, std::string> {
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    return std::unexpected(std::move(err));
  };
  // Modes are meaningless on some file systems; a refusal there is no reason
  // to fail the save.
  if (mode) (void)fchmod(fd, *mode);
  if (auto filled = fill(fd); !filled) return fail(filled.error());
  while (fsync(fd) != 0) {
    if (errno != EINTR) return fail(os_error(errno));
  }
  close(fd);
  fd = -1;
  if (rename(temp.c_str(), target.c_str()) != 0) return fail(os_error(errno));
  return {};
}

std::expected<void, std::string> atomic_write(const std::string& path, std::string_view bytes) {
  return atomic_replace(path, [&](int fd) { return write_all(fd, bytes); });
}

}  // namespace nubo
