// kelvo-json --launch, the launcher's rules for other programs: what a start of a bundle under a
// launcher's name would do, as JSON, or the launcher's own error lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "temp_dir.h"

namespace {

// Runs the built kelvo-json binary as a child process on bundles written to temporary directories
// and compares its standard output, standard error and exit status as whole texts. The
// table-driven test gives each case a fresh directory, writes the case's files, starts the tool
// and fills the real directory into the expected texts before comparing. A separate test covers a
// bundle whose directory name itself breaks the class path.
const char* const kTool = KELVO_BINARY_DIR "/kelvo-json";

struct LaunchCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // name, text
  // Passed after the bundle's directory; it also selects the entry of "launchers" that applies, if
  // there is one of that name.
  const char* launcher;
  int status;
  std::string out;  // "<dir>" stands for the bundle's directory
  std::string err;
};

// Fills in the directory at each placeholder; text without one comes back unchanged.
std::string expand(std::string text, const std::string& dir) {
  for (size_t at = text.find("<dir>"); at != std::string::npos; at = text.find("<dir>", at)) {
    text.replace(at, 5, dir);
    // Go on behind the inserted directory, so that its own text is never searched again.
    at += dir.size();
  }
  return text;
}

TEST(LaunchJsonTest, WhatTheLauncherWouldStart) {
  // In the first case lib/cp.txt is replaced in place by the two entries it names, which count
  // from the bundle's directory and not from lib/, while /abs.jar stays as it is. Of the two
  // "mainClass" values the first wins, and the key is reported as duplicated. A class path file
  // that cannot be read is dropped with a warning: inside the JSON when the start would succeed,
  // on standard error before the error line when it would not.
  const LaunchCase cases[] = {
      {"CallerThroughTheDescriptor",
       {{"config.json",
         R"({"classPath": ["a.jar", "lib/cp.txt", "/abs.jar"], "mainClass": "demo.Missing",
             "mainClass": "demo.Main", "workingDirectory": "caller", "classPathDescriptor": true,
             "vmArgs": ["-Dx=$APPDIR/x"], "launchers": {"tool": {"arguments": ["q"]}}})"},
        {"lib/cp.txt", "--class-path lib/b.jar:c.jar\n"}},
       "tool",
       0,
       R"({"launcher":"tool","bundleDirectory":"<dir>","mainClass":"demo.Missing",)"
       R"("classPath":["a.jar","lib/b.jar","c.jar","/abs.jar"],)"
       R"("javaClassPath":"<dir>/a.jar:<dir>/lib/b.jar:<dir>/c.jar:/abs.jar","descriptor":1000,)"
       R"("javaClassPathThroughDescriptor":"/proc/self/fd/1000/a.jar:/proc/self/fd/1000/lib/b.jar:)"
       R"(/proc/self/fd/1000/c.jar:/abs.jar","vmArgs":["-Dx=<dir>/x"],"arguments":["q"],)"
       R"("workingDirectory":"caller","launcherEntry":"tool","warnings":[],)"
       R"("duplicatedKeys":["mainClass"]})"
       "\n",
       ""},
      {"Bundle",
       {{"config.json", R"({"classPath": ["a.jar", "gone.txt"], "mainClass": "a.B",
                            "launchers": {"other": {"mainClass": "c.D"}}})"}},
       "tool",
       0,
       R"({"launcher":"tool","bundleDirectory":"<dir>","mainClass":"a.B","classPath":["a.jar"],)"
       R"("javaClassPath":"a.jar","descriptor":1000,"javaClassPathThroughDescriptor":null,)"
       R"("vmArgs":[],"arguments":null,"workingDirectory":"bundle","launcherEntry":null,)"
       R"("warnings":["Warning: failed to read class path file gone.txt"],"duplicatedKeys":[]})"
       "\n",
       ""},
      {"Error",
       {{"config.json", R"({"classPath": ["gone.txt"], "mainClass": "a.B", "arguments": 1})"}},
       "tool",
       1,
       "",
       "Warning: failed to read class path file gone.txt\n"
       "Error: 'arguments' is not an array in config!\n"},
      {"EntryError",
       {{"config.json", R"({"classPath": [], "mainClass": "a.B", "launchers": {"tool": []}})"}},
       "tool",
       1,
       "",
       "Error: 'launchers' entry 'tool' is not an object in config!\n"},
      {"NoFile",
       {},
       "tool",
       1,
       "",
       "config.json: No such file or directory\n"
       "Error: failed to load configuration: config.json\n"},
  };
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    const std::string bundle = std::filesystem::canonical(dir.dir()).string();
    for (const auto& [name, text] : c.files) {
      // Names such as lib/cp.txt need their directory first.
      std::filesystem::create_directories(std::filesystem::path(bundle + "/" + name).parent_path());
      dir.write(name, text);
    }
    const test_process::ProcessResult result =
        test_process::runProcess({kTool, "--launch", bundle, c.launcher});
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(result.out, expand(c.out, bundle));
    EXPECT_EQ(result.err, expand(c.err, bundle));
    EXPECT_EQ(result.exitStatus, c.status);
  }
}

// A ':' in the bundle's directory is the launcher's error in the caller's directory.
TEST(LaunchJsonTest, SeparatorInTheBundlesDirectory) {
  test_support::TempDir dir("kelvo-unit", "a:b");
  // "caller" matters here: the entries are then made absolute with the bundle's directory, whose
  // ':' would split them. With "bundle" they stay relative, as the Bundle case above shows.
  dir.write("config.json", R"({"classPath": ["a.jar"], "mainClass": "a.B",
                               "workingDirectory": "caller"})");
  const std::string bundle = std::filesystem::canonical(dir.dir()).string();
  const test_process::ProcessResult result =
      test_process::runProcess({kTool, "--launch", bundle, "tool"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: the bundle's directory contains ':', the class path separator: " +
                            bundle + "\n");
  EXPECT_EQ(result.exitStatus, 1);
}

}  // namespace
