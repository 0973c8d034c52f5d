// read_text_file on 64 MiB of UTF-8 and of GBK text, against the iconv
// command converting the same files, median of several runs each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "files/text_file.h"

extern char** environ;

namespace {

// A lower bound: make_text checks the size between sections, so a file ends slightly above 64 MiB.
// The 256 spare bytes in its reserve take part of that overrun.
constexpr size_t kFileBytes = size_t{64} << 20;
constexpr int kRuns = 7;
constexpr double kGoal = 1.0;

using Clock = std::chrono::steady_clock;

// Sorts its own copy, so the caller's order stays. With the seven runs used here the result is the
// element at index 3; an empty list would be read out of bounds.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Lines of Chinese text with some ASCII, as a document would have; `gbk`
// selects the two-byte GBK form of the same characters (GB2312 rows).
std::string make_text(bool gbk) {
  // The fixed seed gives the same text on each run of the benchmark, so results can be compared.
  std::mt19937 rng(42);
  std::string out;
  out.reserve(kFileBytes + 256);
  while (out.size() < kFileBytes) {
    out += "## Section ";
    out += std::to_string(out.size() % 997);
    out += "\n";
    for (int i = 0; i < 60; ++i) {
      // 0x28 is 40 rows and 0x5E is 94 columns, so both bytes have the high bit set and never look
      // like ASCII.
      unsigned row = 0xB0 + rng() % 0x28, col = 0xA1 + rng() % 0x5E;  // B0A1..D7FE
      if (gbk) {
        out.push_back(static_cast<char>(row));
        out.push_back(static_cast<char>(col));
      } else {
        // Any CJK ideograph will do for the UTF-8 file.
        char32_t cp = 0x4E00 + (row - 0xB0) * 0x5E + (col - 0xA1);
        // The code points run from 0x4E00 to 0x5CAF, so three bytes always fit. Row 0xB1 and
        // column 0xA2 give 0x4E00 + 94 + 1 = 0x4E5F, written as E4 B9 9F.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      }
      if (i % 12 == 11) out += ", some words ";
    }
    out += "\n\n";
  }
  return out;
}

double time_ours(const std::string& path) {
  auto t0 = Clock::now();
  auto text = nubo::read_text_file(path);
  auto t1 = Clock::now();
  // Checked after the clock has stopped. Without it a failed read would pass for a very fast one.
  if (!text || text->empty()) {
    std::fprintf(stderr, "read_text_file failed on %s\n", path.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double time_iconv(const std::string& from, const std::string& path) {
  std::vector<std::string> argv_s = {"iconv", "-f", from, "-t", "UTF-8", path};
  std::vector<char*> argv;
  // The pointers refer to the strings in argv_s, which must therefore stay unchanged until the
  // spawn.
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Descriptor 1 of the child goes to /dev/null, so no output file is written. The measured time
  // still includes starting the process.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "iconv", &fa, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot run iconv\n");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto t1 = Clock::now();
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "iconv failed on %s\n", path.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "nubo-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in the string itself, so tmpl names the new folder only
  // after this call.
  if (!mkdtemp(tmpl.data())) return 1;
  const std::filesystem::path dir = tmpl;
  struct Input {
    const char* name;
    const char* iconv_from;
    bool gbk;
  };
  int status = 0;
  for (const Input& in : {Input{"utf8", "UTF-8", false}, Input{"gbk", "GB18030", true}}) {
    const std::string path = (dir / (std::string(in.name) + ".md")).string();
    {
      // The inner block closes the stream, so the whole text has been handed to the system before
      // the first read.
      std::ofstream f(path, std::ios::binary);
      f << make_text(in.gbk);
    }
    // Warm the page cache and the decoder's tables.
    time_ours(path);
    time_iconv(in.iconv_from, path);
    std::vector<double> ours, theirs;
    for (int i = 0; i < kRuns; ++i) {
      ours.push_back(time_ours(path));
      theirs.push_back(time_iconv(in.iconv_from, path));
    }
    const double a = median(ours), b = median(theirs);
    std::printf("read-text %s: read_text_file %.1f ms, iconv %.1f ms, ratio %.2f (goal <= %.1f)\n",
                in.name, a, b, a / b, kGoal);
    // One input over the goal fails the whole run, but the other is still measured.
    if (a / b > kGoal) status = 1;
  }
  std::filesystem::remove_all(dir);
  return status;
}
