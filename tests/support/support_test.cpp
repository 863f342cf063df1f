// The shared test helpers: the process runner's input, working directory, environment and
// failures to start, and the temporary directory's life.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "temp_dir.h"

namespace {

using test_support::ProcessOptions;
using test_support::ProcessResult;
using test_support::runProcess;
using test_support::TempDir;

ProcessResult runWithInput(const std::vector<std::string>& argv, const std::string& input) {
  ProcessOptions options;
  options.input = input;
  return runProcess(argv, options);
}

TEST(ProcessRunnerTest, StandardInput) {
  // More than a pipe holds, echoed while it is written.
  std::string big(3 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = '\n';
  ProcessResult echoed = runWithInput({"cat"}, big);
  EXPECT_EQ(echoed.status, 0);
  EXPECT_TRUE(echoed.out == big) << echoed.out.size() << " bytes back of " << big.size();

  // A child that reads nothing of it ends normally, and so does the test.
  ProcessResult ignored = runWithInput({"sh", "-c", "echo done"}, big);
  EXPECT_EQ(ignored.status, 0);
  EXPECT_EQ(ignored.signal, 0);
  EXPECT_EQ(ignored.out, "done\n");

  // Without input the child reads the end at once.
  ProcessResult none = runProcess({"sh", "-c", "cat; echo end"});
  EXPECT_EQ(none.out, "end\n");
  EXPECT_FALSE(none.timedOut);
}

TEST(ProcessRunnerTest, WorkingDirectoryAndEnvironment) {
  TempDir dir;
  dir.write("run.sh",
            "printf '%s|%s|%s' \"$PWD\" \"$KELVO_SUPPORT_A\" \"${KELVO_SUPPORT_B-unset}\"");
  setenv("KELVO_SUPPORT_B", "inherited", 1);
  ProcessOptions options;
  options.cwd = dir.dir();
  options.environment = {"KELVO_SUPPORT_A=one", "KELVO_SUPPORT_A=two=2"};
  ProcessResult inherited = runProcess({"sh", "./run.sh"}, options);
  EXPECT_EQ(inherited.out, dir.dir() + "|two=2|inherited");
  options.environment.push_back("KELVO_SUPPORT_B");
  ProcessResult removed = runProcess({"sh", "./run.sh"}, options);
  unsetenv("KELVO_SUPPORT_B");
  EXPECT_EQ(removed.out, dir.dir() + "|two=2|unset");
  EXPECT_EQ(removed.err, "");
  EXPECT_EQ(removed.status, 0);
}

TEST(ProcessRunnerTest, FailuresToStartThrow) {
  TempDir dir;
  EXPECT_THROW(runProcess({dir.path("missing")}), std::runtime_error);
  ProcessOptions options;
  options.cwd = dir.path("no such dir");
  EXPECT_THROW(runProcess({"sh", "-c", "true"}, options), std::runtime_error);
  EXPECT_THROW(runProcess({}), std::invalid_argument);
}

// The peak memory counts what the process's own children used: dd's buffer of 64 MiB.
TEST(ProcessRunnerTest, PeakMemoryOfTheChildren) {
  ProcessResult r =
      runProcess({"sh", "-c", "dd if=/dev/zero of=/dev/null bs=64M count=1 2>&1; true"});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_GE(r.maxRssKiB, 64 * 1024) << r;
}

TEST(TempDirTest, Life) {
  std::string root;
  std::string kept;
  {
    TempDir dir("kelvo-support", "a b \xC3\xA9");
    root = std::filesystem::path(dir.dir()).parent_path().string();
    EXPECT_EQ(std::filesystem::path(root).filename().string().rfind("kelvo-support-", 0), 0u);
    EXPECT_EQ(dir.dir(), std::filesystem::canonical(dir.dir()).string());
    EXPECT_EQ(dir.write("x/y/z.txt", "text"), dir.dir() + "/x/y/z.txt");
    std::ifstream file(dir.path("x/y/z.txt"));
    std::string text;
    EXPECT_TRUE(std::getline(file, text));
    EXPECT_EQ(text, "text");
    TempDir other;
    kept = other.dir();
    other.keep();
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_TRUE(std::filesystem::is_directory(kept));
  std::filesystem::remove_all(kept);
}

}  // namespace
