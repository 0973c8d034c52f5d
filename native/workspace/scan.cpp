/*
 * Lists one folder level, builds a JSON index of the wiki links below a root, and resolves a link
 * to a document path. The index takes two passes: Walker first collects Markdown paths, run
 * through the caller's runner, then scan_wiki_index stats and reads them and feeds their text to
 * find_wiki_links. Both passes ask the wanted callback whether to go on, and both can mark the
 * result truncated. Paths keep their raw bytes for system calls and are made valid UTF-8 only for
 * the results.
 */
#include "workspace/scan.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

#include <glib.h>

#include "app/utf8.h"
#include "files/os_error.h"
#include "files/path_util.h"
#include "files/text_file.h"
#include "workspace/wikilinks.h"

namespace nubo {

namespace {

constexpr const char* kNotADir = "不是目录: ";
constexpr const char* kReadDirFailed = "读取目录失败: ";

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// stat follows links, so a link to a folder is accepted as the starting point, while entry_type
// keeps links below it from being entered.
bool is_dir_following_links(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_skipped_folder_name(std::string_view name) {
  return name == "target" || name == "__pycache__" || name == "node_modules";
}

// `name` in small letters by the full Unicode rules (a Kelvin sign becomes "k").
std::string fold_lower(std::string_view name) {
  bool ascii = std::all_of(name.begin(), name.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string out(name);
    for (char& c : out) c = static_cast<char>(g_ascii_tolower(c));
    return out;
  }
  // g_utf8_strdown needs valid UTF-8, and a file name may hold broken sequences, so these are
  // repaired first. The result serves only for comparing suffixes, never as a path.
  std::string valid = utf8_lossy(name);
  gchar* low = g_utf8_strdown(valid.c_str(), static_cast<gssize>(valid.size()));
  std::string out = low ? low : valid;
  g_free(low);
  return out;
}

bool has_suffix(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_markdown_name(std::string_view name) {
  std::string low = fold_lower(name);
  return has_suffix(low, ".md") || has_suffix(low, ".markdown");
}

bool is_listed_file_name(std::string_view name) {
  std::string low = fold_lower(name);
  return has_suffix(low, ".md") || has_suffix(low, ".markdown") || has_suffix(low, ".html") ||
         has_suffix(low, ".htm");
}

bool is_document_name(std::string_view name) {
  std::string low = fold_lower(name);
  return has_suffix(low, ".md") || has_suffix(low, ".markdown") || has_suffix(low, ".txt") ||
         has_suffix(low, ".html") || has_suffix(low, ".htm");
}

// The entry's own type (links not followed); DT_UNKNOWN asks the file system.
unsigned char entry_type(const std::string& dir, const dirent* e) {
  if (e->d_type != DT_UNKNOWN) return e->d_type;
  struct stat st;
  if (lstat(join_path(dir, e->d_name).c_str(), &st) != 0) return DT_UNKNOWN;
  return S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
}

// Holds references to the caller's limits and callback, so it must not outlive them. The counter
// and the result are shared by the whole recursion.
struct Walker {
  const ScanLimits& limits;
  const StillWanted& wanted;
  WalkResult out;
  std::size_t seen = 0;

  // False once the walk must stop.
  bool walk(const std::string& dir, const std::string& rel, std::size_t depth) {
    if (wanted && !wanted()) {
      out.cancelled = true;
      return false;
    }
    DirHandle d(opendir(dir.c_str()));
    // A folder that cannot be opened is passed over and its siblings are still walked; for the
    // root this gives an empty result without an error.
    if (!d) return true;
    while (const dirent* e = readdir(d.get())) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      // Counted before the name filter, so hidden and skipped entries use up the limit too. With a
      // limit of 200000, entry 200001 ends the walk.
      if (++seen > limits.max_entries) {
        out.truncated = true;
        return false;
      }
      if (name.front() == '.' || is_skipped_folder_name(name)) continue;
      std::string child_rel = rel.empty() ? std::string(name) : rel + "/" + std::string(name);
      if (entry_type(dir, e) == DT_DIR) {
        // The root has depth 0, so with max_depth 64 a folder 64 levels down is still read and one
        // at 65 is not. Only that branch is dropped; the walk goes on beside it.
        if (depth + 1 > limits.max_depth) {
          out.truncated = true;
          continue;
        }
        if (!walk(join_path(dir, name), child_rel, depth + 1)) return false;
      } else if (is_markdown_name(name)) {
        out.files.emplace_back(join_path(dir, name), std::move(child_rel));
      }
    }
    return true;
  }
};

}  // namespace

std::expected<std::vector<DirListEntry>, std::string> list_dir(const std::string& dir) {
  if (!is_dir_following_links(dir)) return std::unexpected(kNotADir + dir);
  DirHandle d(opendir(dir.c_str()));
  if (!d) return std::unexpected(kReadDirFailed + os_error(errno));
  std::vector<std::string> folders, files;
  while (const dirent* e = readdir(d.get())) {
    std::string_view name = e->d_name;
    if (name.empty() || name.front() == '.') continue;
    if (entry_type(dir, e) == DT_DIR) {
      if (!is_skipped_folder_name(name)) folders.emplace_back(name);
    } else if (is_listed_file_name(name)) {
      files.emplace_back(name);
    }
  }
  // Sorted on raw bytes before the UTF-8 repair, so "Z.md" comes before "a.md".
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  std::vector<DirListEntry> out;
  out.reserve(folders.size() + files.size());
  for (const std::string& n : folders) out.push_back({utf8_lossy(n), utf8_lossy(join_path(dir, n)), true});
  for (const std::string& n : files) out.push_back({utf8_lossy(n), utf8_lossy(join_path(dir, n)), false});
  return out;
}

json dir_listing_json(const std::vector<DirListEntry>& entries) {
  json out = json::array();
  for (const DirListEntry& e : entries) {
    json item = json::object();
    item["name"] = e.name;
    item["path"] = e.path;
    item["isDir"] = e.is_dir;
    out.push_back(std::move(item));
  }
  return out;
}

WalkResult walk_markdown_files(const std::string& root, const ScanLimits& limits,
                               const StillWanted& wanted) {
  Walker w{limits, wanted, {}};
  w.walk(root, "", 0);
  return std::move(w.out);
}

Reply scan_wiki_index(const std::string& root, const ScanLimits& limits, const StillWanted& wanted,
                      const WalkRunner& run_walk) {
  if (!is_dir_following_links(root)) return std::unexpected(kNotADir + root);
  WalkResult walked;
  try {
    walked = run_walk([&] { return walk_markdown_files(root, limits, wanted); });
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (walked.cancelled) return std::unexpected(std::string(kScanCancelled));

  json files = json::array();
  json links = json::array();
  // References into the two arrays allow reserving and building in place; they are to be used only
  // until files and links are moved into the reply.
  auto& files_array = files.get_ref<json::array_t&>();
  auto& links_array = links.get_ref<json::array_t&>();
  files_array.reserve(walked.files.size());
  bool truncated = walked.truncated;
  std::uint64_t bytes = 0;
  for (auto& [path, rel_raw] : walked.files) {
    if (wanted && !wanted()) return std::unexpected(std::string(kScanCancelled));
    struct stat st;
    // Only regular files: a FIFO or a device named like a note is never read.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::uint64_t mtime = st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
    std::string rel = utf8_lossy(rel_raw);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // A larger file skips the reading but still gets its path and mtime entry, and does not count
    // towards max_bytes.
    if (size <= limits.max_file_bytes) {
      // Tested before reading, and a total equal to the limit still passes. With 256 MiB allowed
      // and 250 used, a 10 MiB file ends the loop, so it and all later files are missing from the
      // index, even small ones.
      if (bytes + size > limits.max_bytes) {
        truncated = true;
        break;
      }
      auto text = read_text_file(path);
      if (!text) continue;
      bytes += size;
      for (FoundLink& l : find_wiki_links(*text)) {
        // Built in place: an index may hold hundreds of thousands of links.
        json::object_t link;
        link.reserve(3);
        link.emplace_back("src", rel);
        link.emplace_back("target", std::move(l.target));
        link.emplace_back("alias", l.alias ? json(std::move(*l.alias)) : json(nullptr));
        links_array.emplace_back(std::move(link));
      }
    }
    json::object_t file;
    file.reserve(2);
    file.emplace_back("path", std::move(rel));
    file.emplace_back("mtime", mtime);
    files_array.emplace_back(std::move(file));
  }
  json reply = json::object();
  reply["files"] = std::move(files);
  reply["links"] = std::move(links);
  if (truncated) reply["truncated"] = true;
  return reply;
}

std::optional<std::string> resolve_doc_link(const std::string& base_dir, const std::string& href) {
  std::string h(trim_js_space(href));
  if (h.empty() || h.front() == '#') return std::nullopt;
  if (h.starts_with("file://")) {
    h = h.substr(7);
  } else if (h.find("://") != std::string::npos) {
    return std::nullopt;
  }
  if (h.empty()) return std::nullopt;
  std::string path = h.front() == '/' || base_dir.empty() ? h : join_path(base_dir, h);
  // Resolves links and ".." and fails when the target does not exist. The name test below thus
  // sees the real file: a link note.md that points to tool.bin is refused. The buffer comes from
  // malloc, hence the free.
  char* canon = realpath(path.c_str(), nullptr);
  if (!canon) return std::nullopt;
  std::string out = canon;
  std::free(canon);
  struct stat st;
  // Only documents: a link must not open a binary or a device in a tab.
  if (stat(out.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string_view name = std::string_view(out).substr(out.rfind('/') + 1);
  if (!is_document_name(name)) return std::nullopt;
  return utf8_lossy(out);
}

}  // namespace nubo
