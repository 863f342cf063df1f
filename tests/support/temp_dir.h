#pragma once
// A fresh temporary directory for a test, removed with its contents at the end.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

/// Writes content to path, creating the directories above it.
inline void writeFile(const std::filesystem::path& path, const std::string& content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

/// A directory of its own below the system's temporary directory, removed with its contents on
/// destruction unless keep() was called.
class TempDir {
 public:
  /// Makes the directory prefix-XXXXXX; with a subdir (which may hold blanks and any bytes but
  /// '/'), the directory is that subdirectory of it.
  explicit TempDir(const std::string& prefix = "kelvo-test", const std::string& subdir = "") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp " + pattern + ": " + strerror(errno));
    // A launched program sees its directory with every link resolved (/proc/self/exe).
    root_ = std::filesystem::canonical(pattern).string();
    dir_ = root_;
    if (!subdir.empty()) {
      dir_ += "/" + subdir;
      std::filesystem::create_directory(dir_);
    }
  }
  ~TempDir() {
    if (keep_) {
      fprintf(stderr, "kept %s\n", dir_.c_str());
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The directory's canonical path.
  const std::string& dir() const { return dir_; }
  /// The path of rel inside the directory.
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
  /// Writes a file inside the directory, creating the directories above it; returns its path.
  std::string write(const std::string& rel, const std::string& content) const {
    writeFile(path(rel), content);
    return path(rel);
  }
  /// Leaves the directory in place at destruction and names it on standard error, for a look.
  void keep() { keep_ = true; }

 private:
  std::string root_;
  std::string dir_;
  bool keep_ = false;
};

}  // namespace test_support
