// Shared by the files tests: a temporary folder with HOME pointed into it,
// and small helpers for real files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <future>
#include <thread>

#include "app/bridge.h"
#include "command_support.h"

namespace files_test {

inline std::optional<std::string> getenv_opt(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

inline void restore_env(const char* name, const std::optional<std::string>& v) {
  if (v) setenv(name, v->c_str(), 1);
  else unsetenv(name);
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  ASSERT_TRUE(f.good()) << path;
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Names in `dir`, sorted.
inline std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Code points of a UTF-8 string (assumed valid).
inline std::vector<char32_t> code_points(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

using nubo::testing::call_command;

// A temporary folder (links resolved) with HOME set to its "home" folder
// and APPDATA unset; both are restored afterwards.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_home_ = getenv_opt("HOME");
    saved_appdata_ = getenv_opt("APPDATA");
    std::string tmpl = (std::filesystem::temp_directory_path() / "nubo-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = std::filesystem::canonical(tmpl).string();
    home_ = root_ + "/home";
    std::filesystem::create_directory(home_);
    setenv("HOME", home_.c_str(), 1);
    unsetenv("APPDATA");
  }
  void TearDown() override {
    restore_env("HOME", saved_home_);
    restore_env("APPDATA", saved_appdata_);
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }
  // A path inside the temporary folder.
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }
  void mkdirs(const std::string& rel) const { std::filesystem::create_directories(at(rel)); }

  std::string root_, home_;

 private:
  std::optional<std::string> saved_home_, saved_appdata_;
};

}  // namespace files_test
