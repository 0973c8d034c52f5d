#include "app/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"

namespace nubo {

std::optional<std::string> home_dir() {
  const char* h = std::getenv("HOME");
  if (h && *h) return std::string(h);
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir &&
      *res->pw_dir)
    return std::string(res->pw_dir);
  return std::nullopt;
}

std::string temp_dir() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t) return t;
  return "/tmp";
}

std::expected<void, std::string> ensure_private_dir(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(std::string(std::strerror(errno)));
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(path + " is not a folder");
  if (st.st_uid != geteuid()) return std::unexpected(path + " belongs to another user");
  if (st.st_mode & 077) return std::unexpected(path + " is open to other users");
  return {};
}

std::expected<std::string, std::string> app_cache_dir() {
  std::string base;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else if (auto home = home_dir()) {
    base = *home + "/.cache";
  }
  if (!base.empty()) return base + "/" + kAppId;
  std::string tmp = temp_dir() + "/nubo-" + std::to_string(geteuid());
  if (auto ok = ensure_private_dir(tmp); !ok) return std::unexpected(ok.error());
  return tmp;
}

}  // namespace nubo
