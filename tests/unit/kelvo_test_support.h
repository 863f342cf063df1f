#pragma once
// Shared pieces of the launcher's unit tests: the fake platform, a clean launch state and a
// temporary working directory per test.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelvo.h"
#include "temp_dir.h"

/// What the fake platform functions (kelvo_fake_platform.cpp) do.
struct FakePlatform {
  std::string executablePath = "/opt/app/kelvo";
  bool changeWorkingDirResult = true;
  /// What openDirectoryDescriptor gives (empty: the descriptor cannot be placed), and the
  /// descriptor it was last asked for (-1: never).
  std::string descriptorPath;
  int openedDescriptor = -1;
  bool loadJNIFunctionsResult = true;
  GetDefaultJavaVMInitArgsFunction getDefaultArgs = nullptr;
  CreateJavaVMFunction createVM = nullptr;
};
extern FakePlatform fakePlatform;

/// Puts the launch state and the fake platform back to their initial values.
inline void resetLaunchState() {
  verbose = false;
  workingDir.clear();
  executableName.clear();
  configurationPath = "config.json";
  cmdLineArgs.clear();
  vmArgs.clear();
  classPath.clear();
  mainClassName.clear();
  workingDirFromOption = false;
  fakePlatform = FakePlatform();
}

/// The class path entries as strings, for comparisons.
inline std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return std::vector<std::string>(views.begin(), views.end());
}

/// A regular expression (for EXPECT_EXIT) that matches exactly text.
inline std::string exactly(const std::string& text) {
  std::string pattern = "^";
  for (char c : text) {
    if (std::string(".[](){}*+?|^$\\").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

/// Runs each test in a fresh temporary directory, with a clean launch state.
class LauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    resetLaunchState();
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }

  void TearDown() override {
    std::filesystem::current_path(previousDir_);
    resetLaunchState();
  }

  /// Writes text to the file name in the test's directory.
  void writeFile(const std::string& name, const std::string& text) { tempDir_.write(name, text); }

  test_support::TempDir tempDir_{"kelvo-unit"};
  /// The test's directory.
  const std::filesystem::path dir_{tempDir_.dir()};

 private:
  std::filesystem::path previousDir_;
};
