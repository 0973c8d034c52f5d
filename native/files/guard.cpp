/*
 * Decides whether a path reaches restricted credential or system folders. guard_sensitive_path
 * makes the path absolute, resolve_path follows its symbolic links component by component, and the
 * result is compared with each restricted entry as whole components, not as text. Nothing is
 * cached, so links are looked up again on every call.
 */
#include "files/guard.h"

#include <climits>
#include <cstdlib>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>

#include "app/paths.h"
#include "files/path_util.h"

namespace nubo {

namespace {

// As many link hops as the kernel follows before ELOOP.
constexpr int kMaxLinkHops = 40;

constexpr const char* kHomeEntries[] = {
    ".ssh",        ".gnupg",     ".aws",   ".config/gcloud",       ".docker",
    ".kube",       ".config/gh", ".netrc", ".npmrc",               "Library/LaunchAgents",
    "Library/Keychains",         "Library/Cookies"};
constexpr const char* kAppDataEntry = "Microsoft/Windows/Start Menu/Programs/Startup";
constexpr const char* kSystemEntries[] = {"/etc",  "/private/etc", "/var/db", "/usr",
                                          "/sbin", "/bin",         "/System", "/boot",
                                          "/efi",  "C:\\Windows",  "C:\\Program Files"};

std::optional<std::string> read_link(const std::string& path) {
  std::string buf(256, '\0');
  // readlink cuts a long target short without saying so. A result that fills the buffer may be
  // incomplete, so the buffer doubles and the link is read again.
  for (;;) {
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

// Comparing components keeps /etcetera from counting as part of /etc. An empty prefix matches
// nothing, and a path is a prefix of itself.
bool has_prefix(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
  if (prefix.empty() || prefix.size() > path.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (path[i] != prefix[i]) return false;
  }
  return true;
}

// Works through a queue of components and puts a link's target back at its front. If /a/l links to
// ../b, then /a/l/c drops l, queues "..", "b", "c" and ends as /b/c. Resolving ".." only when
// reached makes it apply to the link's target, not to the folder holding the link.
ResolvedPath resolve_path(std::string_view abs) {
  ResolvedPath r;
  auto start = path_components(abs);
  std::deque<std::string> todo(start.begin(), start.end());
  bool missing = false;
  int hops = 0;
  while (!todo.empty()) {
    std::string c = std::move(todo.front());
    todo.pop_front();
    if (c == "/") {
      // An absolute link target also brings a "/" here, which discards what was gathered so far.
      r.parts.assign(1, "/");
      continue;
    }
    if (c == ".") continue;
    if (c == "..") {
      if (missing) r.dotdot_after_missing = true;
      // The root is never popped, so "/.." stays "/".
      if (r.parts.size() > 1) r.parts.pop_back();
      continue;
    }
    // Nothing below a missing component can be looked up, so the rest is taken as written.
    if (missing) {
      r.parts.push_back(std::move(c));
      continue;
    }
    r.parts.push_back(c);
    std::string here = join_components(r.parts);
    struct stat st;
    if (lstat(here.c_str(), &st) != 0) {
      missing = true;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) continue;
    // Past the hop limit, or when the link cannot be read, its own name stays in the path and the
    // rest is handled as missing. This also ends link loops.
    auto target = ++hops <= kMaxLinkHops ? read_link(here) : std::nullopt;
    if (!target) {
      missing = true;
      continue;
    }
    // Go on from the link's folder (or the root) with the link's text.
    r.parts.pop_back();
    auto more = path_components(*target);
    todo.insert(todo.begin(), more.begin(), more.end());
  }
  if (r.parts.empty()) r.parts.assign(1, "/");
  return r;
}

std::vector<std::string> sensitive_entries() {
  std::vector<std::string> out;
  // Without HOME the user database still knows where the credentials live.
  if (auto home = home_dir()) {
    for (const char* e : kHomeEntries) out.push_back(join_path(*home, e));
  }
  if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata) {
    out.push_back(join_path(appdata, kAppDataEntry));
  }
  for (const char* e : kSystemEntries) out.emplace_back(e);
  return out;
}

std::expected<void, std::string> guard_sensitive_path(const std::string& path, GuardScope scope,
                                                      std::string_view base_dir) {
  auto refuse = [&] { return std::unexpected("拒绝访问受限路径: " + path); };
  // The system would see the path only up to a NUL byte, while the checks
  // below would compare what lies after it.
  if (path.find('\0') != std::string::npos) return refuse();
  ResolvedPath target = resolve_path(absolute_path(path, base_dir));
  // A ".." below a folder that does not exist yet could lead anywhere once
  // the folders have been created.
  if (target.dotdot_after_missing) return refuse();
  for (const std::string& entry : sensitive_entries()) {
    std::vector<std::string> written = path_components(entry);
    std::vector<std::vector<std::string>> forms = {written};
    if (!written.empty() && written[0] == "/") {
      // Where /bin links to usr/bin, both /bin and /usr/bin are compared, because the target has
      // its links resolved too.
      auto canonical = resolve_path(entry).parts;
      if (canonical != written) forms.push_back(std::move(canonical));
    }
    for (const auto& form : forms) {
      if (has_prefix(target.parts, form)) return refuse();
      // The reverse test catches folders above an entry: acting on the whole of "/" would include
      // /etc.
      if (scope == GuardScope::Tree && has_prefix(form, target.parts)) return refuse();
    }
  }
  return {};
}

}  // namespace nubo
