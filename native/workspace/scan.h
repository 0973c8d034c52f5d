// The workspace's read-only folder work: one level of a folder for the tree,
// the link index of a whole folder, and the document a link points to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge.h"

namespace nubo {

struct DirListEntry {
  std::string name;
  std::string path;
  bool is_dir = false;
};

// One level of `dir`: folders, then Markdown and HTML files, each sorted by
// their bytes. Fails with "不是目录: " or "读取目录失败: ".
std::expected<std::vector<DirListEntry>, std::string> list_dir(const std::string& dir);
json dir_listing_json(const std::vector<DirListEntry>& entries);

// Where a scan stops: beyond these it replies what it has, marked truncated.
struct ScanLimits {
  std::size_t max_depth = 64;
  std::size_t max_entries = 200000;
  std::uint64_t max_bytes = std::uint64_t{256} << 20;
  // Larger files stay in the index but are not read for links.
  std::uint64_t max_file_bytes = std::uint64_t{16} << 20;
};

// True while the scan is still wanted.
using StillWanted = std::function<bool()>;

struct WalkResult {
  // Each kept file: the path to read and its path below the root ("/"-joined).
  std::vector<std::pair<std::string, std::string>> files;
  bool truncated = false;
  bool cancelled = false;
};

// The Markdown files below `root`, depth first in the file system's order;
// hidden entries and build folders skipped, links to folders not entered.
WalkResult walk_markdown_files(const std::string& root, const ScanLimits& limits,
                               const StillWanted& wanted);

// The text of a cancelled scan; the page drops it like any failed scan.
inline constexpr const char* kScanCancelled = "扫描已取消";

// The link index of `root` as the reply's JSON: {files, links} and, when a
// limit was reached, truncated: true. `walk` runs the folder walk (on the
// blocking pool in the command).
using WalkRunner = std::function<WalkResult(const std::function<WalkResult()>&)>;
Reply scan_wiki_index(const std::string& root, const ScanLimits& limits, const StillWanted& wanted,
                      const WalkRunner& run_walk);

// The canonical path of the document an ordinary link points to, or none.
std::optional<std::string> resolve_doc_link(const std::string& base_dir, const std::string& href);

}  // namespace nubo
