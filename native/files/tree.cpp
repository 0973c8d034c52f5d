/*
 * Copies files and folder trees and removes trees, stopping at the first error and leaving
 * finished work in place. copy_dir_recursive first refuses a target inside the source, then
 * copy_tree walks the source and hands links to copy_link and everything that isn't a folder to
 * copy_file_to, which streams the content through atomic_replace. Removal works on open folder
 * descriptors instead of path strings, so that a folder swapped for a link midway is not entered.
 * Errors are carried as os_error text, or as errno values inside the recursive removal.
 */
#include "files/tree.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/atomic_write.h"
#include "files/guard.h"
#include "files/os_error.h"
#include "files/path_util.h"

namespace nubo {

namespace {

constexpr size_t kCopyChunk = size_t{1} << 20;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

std::unexpected<std::string> sys_fail(int err) { return std::unexpected(os_error(err)); }

// Copies the rest of `in` to `out`, in the kernel where it can.
std::expected<void, std::string> copy_stream(int in, int out) {
  bool kernel = true;
  std::string buf;
  for (;;) {
    if (kernel) {
      // With a null offset sendfile advances the position of in itself, so the read loop can take
      // over exactly where the kernel copy stopped, without repeating or losing bytes.
      ssize_t n = sendfile(out, in, nullptr, kCopyChunk);
      if (n > 0) continue;
      if (n == 0) return {};
      if (errno == EINTR) continue;
      // These two errors mean that sendfile can't serve this pair of descriptors; others are real
      // failures.
      if (errno != EINVAL && errno != ENOSYS) return sys_fail(errno);
      kernel = false;
      buf.resize(kCopyChunk);
    }
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sys_fail(errno);
    if (n == 0) return {};
    if (auto w = write_all(out, std::string_view(buf.data(), static_cast<size_t>(n))); !w) return w;
  }
}

std::expected<void, std::string> copy_link(const std::string& from, const std::string& to) {
  std::string text(PATH_MAX, '\0');
  ssize_t n = readlink(from.c_str(), text.data(), text.size());
  if (n < 0) return sys_fail(errno);
  // readlink writes no terminator, so the length must come from its result. The link text is
  // copied as it stands, so a relative link is resolved from its new place.
  text.resize(static_cast<size_t>(n));
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return sys_fail(EEXIST);
    // symlink never overwrites, so an old file or link has to go first; a folder in the way is
    // refused above.
    if (unlink(to.c_str()) != 0) return sys_fail(errno);
  }
  if (symlink(text.c_str(), to.c_str()) != 0) return sys_fail(errno);
  return {};
}

std::expected<void, std::string> copy_tree(const std::string& from, const std::string& to) {
  if (auto made = make_dirs(to); !made) return sys_fail(made.error());
  DirPtr dir(opendir(from.c_str()));
  if (!dir) return sys_fail(errno);
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // be cleared before each call.
    errno = 0;
    dirent* e = readdir(dir.get());
    if (!e) {
      if (errno) return sys_fail(errno);
      return {};
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string src = join_path(from, name), dst = join_path(to, name);
    struct stat st;
    if (lstat(src.c_str(), &st) != 0) return sys_fail(errno);
    std::expected<void, std::string> r;
    if (S_ISLNK(st.st_mode)) {
      r = copy_link(src, dst);
    } else if (S_ISDIR(st.st_mode)) {
      // Never descend through a link in the target: it could lead anywhere.
      struct stat tst;
      if (lstat(dst.c_str(), &tst) == 0 && S_ISLNK(tst.st_mode)) return sys_fail(EEXIST);
      r = copy_tree(src, dst);
    } else {
      r = copy_file_to(src, dst, false);
    }
    if (!r) return r;
  }
}

std::expected<void, int> remove_children(int dfd) {
  // closedir closes the descriptor it was given. The duplicate is spent on the listing, and dfd
  // stays open for the unlinkat and openat calls.
  int listing = dup(dfd);
  if (listing < 0) return std::unexpected(errno);
  DirPtr dir(fdopendir(listing));
  if (!dir) {
    int err = errno;
    close(listing);
    return std::unexpected(err);
  }
  for (;;) {
    errno = 0;
    dirent* e = readdir(dir.get());
    if (!e) {
      if (errno) return std::unexpected(errno);
      return {};
    }
    const char* name = e->d_name;
    if (std::string_view(name) == "." || std::string_view(name) == "..") continue;
    if (unlinkat(dfd, name, 0) == 0) continue;
    // Linux reports EISDIR when unlinkat without flags meets a folder. The folder is then emptied
    // through its own descriptor and removed afterwards, since AT_REMOVEDIR needs it empty.
    if (errno != EISDIR) return std::unexpected(errno);
    Fd sub{openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (sub.fd < 0) return std::unexpected(errno);
    if (auto r = remove_children(sub.fd); !r) return r;
    if (unlinkat(dfd, name, AT_REMOVEDIR) != 0) return std::unexpected(errno);
  }
}

}  // namespace

std::expected<void, std::string> copy_file_to(const std::string& from, const std::string& to,
                                              bool follow_target_link) {
  Fd in{open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (in.fd < 0) return sys_fail(errno);
  struct stat st;
  if (fstat(in.fd, &st) != 0) return sys_fail(errno);
  if (S_ISDIR(st.st_mode)) return sys_fail(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("不是普通文件"));
  // Copying a file onto itself would empty it first.
  struct stat tst;
  // Without following, a link at the target that points to the source has its own inode and is not
  // taken for the same file. Hard links to the source do match, and nothing is copied.
  int probe = follow_target_link ? stat(to.c_str(), &tst) : lstat(to.c_str(), &tst);
  if (probe == 0 && tst.st_dev == st.st_dev && tst.st_ino == st.st_ino) return {};
  return atomic_replace(
      to, [&](int out) { return copy_stream(in.fd, out); },
      ReplaceOptions{.follow_link = follow_target_link, .mode = st.st_mode & 0777});
}

std::expected<void, std::string> copy_dir_recursive(const std::string& from,
                                                    const std::string& to) {
  // The copy would grow into itself (and onto itself, emptying files).
  if (lies_within(to, from)) return std::unexpected(std::string(kTargetInsideSource));
  return copy_tree(from, to);
}

bool lies_within(const std::string& inner, const std::string& outer) {
  // Comparison goes by component, so "/a/bc" is not inside "/a/b". The target needn't exist yet,
  // as resolve_path appends the missing rest.
  return has_prefix(resolve_path(absolute_path(inner)).parts,
                    resolve_path(absolute_path(outer)).parts);
}

std::expected<void, std::string> remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return sys_fail(errno);
  if (S_ISLNK(st.st_mode)) {
    if (unlink(path.c_str()) != 0) return sys_fail(errno);
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return sys_fail(ENOTDIR);
  {
    Fd dir{open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (dir.fd < 0) return sys_fail(errno);
    if (auto r = remove_children(dir.fd); !r) return sys_fail(r.error());
  }
  if (rmdir(path.c_str()) != 0) return sys_fail(errno);
  return {};
}

}  // namespace nubo
