// The workspace scan (walk, reads, link scan, reply JSON) on 10,000 Markdown
// files against `find | xargs cat` reading the same files, page cache warm
// for both, median of five runs each. Goal: at most 1.5 times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "workspace/scan.h"

extern char** environ;

namespace {

constexpr int kFiles = 10000;
constexpr int kRuns = 5;
constexpr double kGoal = 1.5;

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// About 3 KB of prose with eighteen wikilinks.
std::string note_text(std::mt19937& rng, int i) {
  std::string out = "# Note " + std::to_string(i) + "\n\n";
  // The size is tested before each paragraph, so a note ends at or just above 3000 bytes. Even
  // paragraphs carry two links, odd ones none.
  for (int para = 0; out.size() < 3000; ++para) {
    // Plain brackets, an image embed and inline code give the link scan near misses to deal with
    // beside the real links.
    out += "Some words about the topic, with 中文 too, [not a link] and ![[image.png]] here. ";
    if (para % 2 == 0) {
      // Target numbers stay below kFiles, so each link names a note that make_tree writes in some
      // folder.
      out += "A link to [[note-" + std::to_string(rng() % kFiles) + "]] or [[note-" +
             std::to_string(rng() % kFiles) + "|an alias]]. ";
    }
    out += "More text follows in the same paragraph, and `code` stays code.\n";
  }
  return out;
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file.
  std::ofstream(p, std::ios::binary) << text;
}

void make_tree(const fs::path& root) {
  std::mt19937 rng(7);
  for (int i = 0; i < kFiles; ++i) {
    fs::path dir = root;
    int depth = static_cast<int>(rng() % 6);  // 0..5 folders deep
    // A folder name holds its level and one of four numbers, such as f0_2/f1_3, so notes share
    // folders instead of each getting its own.
    for (int d = 0; d < depth; ++d) dir /= "f" + std::to_string(d) + "_" + std::to_string(rng() % 4);
    write(dir / ("note-" + std::to_string(i) + ".md"), note_text(rng, i));
    if (i % 50 == 0) write(dir / ("other-" + std::to_string(i) + ".txt"), "not a note\n");
  }
  // These 600 Markdown files must not appear in the scan's result, which time_scan checks by
  // expecting exactly kFiles entries. The find command has no such exclusion and reads them too.
  for (const char* skipped : {"node_modules", ".git", "target"})
    for (int i = 0; i < 200; ++i) write(root / skipped / ("s" + std::to_string(i) + ".md"), "[[x]]\n");
}

double time_scan(const std::string& root) {
  auto t0 = Clock::now();
  // Runs the walk on a new thread and waits for it, so the time includes starting that thread. An
  // exception from the walk comes out of get().
  nubo::WalkRunner on_pool = [](const std::function<nubo::WalkResult()>& walk) {
    return std::async(std::launch::async, walk).get();
  };
  auto r = nubo::scan_wiki_index(root, nubo::ScanLimits{}, nullptr, on_pool);
  if (!r || (*r)["files"].size() != static_cast<size_t>(kFiles)) {
    std::fprintf(stderr, "scan failed\n");
    std::exit(1);
  }
  // Turning the result into text is part of the measured work, so it comes before the second clock
  // reading.
  std::string reply = r->dump();
  auto t1 = Clock::now();
  if (reply.size() < 1000) std::exit(1);
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double time_find_cat(const std::string& root) {
  // Names are separated by null bytes on both sides of the pipe, so spaces in a path do not split
  // it.
  std::string cmd = "find '" + root + "' -type f -name '*.md' -print0 | xargs -0 cat > /dev/null";
  std::vector<std::string> argv_s = {"sh", "-c", cmd};
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "sh", nullptr, nullptr, argv.data(), environ) != 0) std::exit(1);
  int status = 0;
  waitpid(pid, &status, 0);
  auto t1 = Clock::now();
  // The shell's exit status is that of xargs, the last command of the pipeline.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main() {
  std::string tmpl = (fs::temp_directory_path() / "nubo-bench-scan-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  const std::string root = tmpl;
  make_tree(root);
  time_scan(root);  // warm the page cache
  time_find_cat(root);
  std::vector<double> ours, theirs;
  for (int i = 0; i < kRuns; ++i) {
    // The two commands take turns, so a slow spell of the machine affects both medians.
    ours.push_back(time_scan(root));
    theirs.push_back(time_find_cat(root));
  }
  fs::remove_all(root);
  const double a = median(ours), b = median(theirs), ratio = a / b;
  std::printf("scan: scan_wiki_index %.1f ms, find | xargs cat %.1f ms, ratio %.2f (goal <= %.1f)\n", a, b,
              ratio, kGoal);
  return ratio <= kGoal ? 0 : 1;
}
