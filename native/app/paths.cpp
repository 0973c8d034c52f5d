/*
 * Derives per-user folders from the environment, falling back step by step when a variable is
 * unset or unusable. The home folder comes first, because both the documents lookup and the cache
 * lookup build on it. Only when no home is known does the cache move to the shared temporary
 * folder, and there the directory must pass the privacy checks before its path is returned.
 */
#include "app/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
  // The strings in `pw` point into `buf`, so the result is copied out before returning. An entry
  // too large for the buffer makes the call fail and counts as no home.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir &&
      *res->pw_dir)
    return std::string(res->pw_dir);
  return std::nullopt;
}

namespace {

bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" from user-dirs.dirs, expanded, or "".
std::string xdg_documents_dir(const std::string& home) {
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  const std::string file = (cfg && cfg[0] == '/' ? std::string(cfg) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(kKey) || !line.ends_with('"')) continue;
    // For `XDG_DOCUMENTS_DIR="$HOME/Docs"` the key takes 19 of 30 characters, leaving 30 - 19 - 1
    // = 10: `$HOME/Docs`. A line holding just the key wraps the length around, and substr then
    // yields an empty string, rejected below.
    std::string v = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (v.starts_with("$HOME")) v = home + v.substr(5);
    // The file names the home folder itself when the user has none.
    if (v.starts_with('/') && v != home && v != home + "/") return v;
  }
  return "";
}

}  // namespace

std::optional<std::string> documents_dir() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  for (const std::string& d : {xdg_documents_dir(*home), *home + "/Documents", *home})
    if (!d.empty() && is_dir(d)) return d;
  return std::nullopt;
}

std::string temp_dir() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t) return t;
  return "/tmp";
}

std::expected<void, std::string> ensure_private_dir(const std::string& path) {
  // An existing entry is no error yet; the checks below decide whether it is acceptable.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(std::string(std::strerror(errno)));
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(path + " is not a folder");
  if (st.st_uid != geteuid()) return std::unexpected(path + " belongs to another user");
  // Mode 0755 leaves 055 here and is refused; 0700 leaves 0.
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
  // This path is returned without being created or checked.
  if (!base.empty()) return base + "/" + kAppId;
  std::string tmp = temp_dir() + "/nubo-" + std::to_string(geteuid());
  if (auto ok = ensure_private_dir(tmp); !ok) return std::unexpected(ok.error());
  return tmp;
}

}  // namespace nubo
