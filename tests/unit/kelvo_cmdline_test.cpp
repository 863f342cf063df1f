/*
 * Feeds argument lists to setCmdLineArguments and checks the launch state it leaves in globals
 * such as cmdLineArgs, vmArgs and workingDir. Successful runs and help requests go through
 * runCommandLine in the test process, which also captures stdout. Faulty arguments end the process
 * with status 1, so those runs happen in the child of an exit test. Because the globals outlive a
 * run, resetLaunchState has to come before each new one in the same process.
 */
#include <vector>

#include "kelvo_test_support.h"
#include "launcher_help.h"

namespace {

using Strings = std::vector<std::string>;

/// Runs setCmdLineArguments on "kelvo" followed by args, keeping the strings alive.
bool runCommandLine(const Strings& args, std::string* out = nullptr) {
  // The program name takes the place of argv[0]. The list must be complete before pointers into it
  // are taken, since a growing vector moves its strings.
  Strings storage = {"kelvo"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  // As for main, a null pointer follows the last argument and is not part of the count passed
  // below.
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  const bool result = setCmdLineArguments(static_cast<int>(storage.size()), argv.data());
  const std::string captured = testing::internal::GetCapturedStdout();
  if (out != nullptr) *out = captured;
  return result;
}

struct ModeCase {
  const char* name;
  Strings args;
  Strings javaArgs;
  Strings jvmArgs;
  bool verbose;
  const char* workingDir;
  const char* configurationPath;
  const char* out;
};

// Resetting on both sides keeps a test from seeing earlier state and from leaving its own to later
// tests.
class CommandLineTest : public testing::Test {
 protected:
  void SetUp() override { resetLaunchState(); }
  void TearDown() override { resetLaunchState(); }
};

// Options are read only if the first argument is exactly -c or --cli; otherwise everything goes to
// cmdLineArgs. In JAtEndOfGroup, -vJ turns on verbose and J takes -Xmx2g, then the next -J takes
// the last -J as its value, giving {"-Xmx2g", "-J"}.
TEST_F(CommandLineTest, Modes) {
  // clang-format off
  const ModeCase cases[] = {
      {"NoArguments", {}, {}, {}, false, "/opt/app", "config.json", ""},
      {"PassThrough", {"app.jar", "--foo", "-c"}, {"app.jar", "--foo", "-c"}, {}, false,
       "/opt/app", "config.json", ""},
      {"GroupIsPassThrough", {"-cv", "x"}, {"-cv", "x"}, {}, false, "/opt/app", "config.json",
       ""},
      {"CliValueIsPassThrough", {"--cli=1"}, {"--cli=1"}, {}, false, "/opt/app", "config.json",
       ""},
      {"OptionModeAlone", {"-c"}, {}, {}, false, "/opt/app", "config.json", ""},
      {"LongCli", {"--cli", "--", "-v"}, {"-v"}, {}, false, "/opt/app", "config.json", ""},
      {"AllOptions",
       {"-c", "-v", "--cwd=/opt/x", "--config=my.json", "-J", "-Xmx1g", "-J=-Xss4m", "--", "a",
        "-b"},
       {"a", "-b"},
       {"-Xmx1g", "-Xss4m"},
       true,
       "/opt/x",
       "my.json",
       "Using working directory /opt/x ...\nUsing configuration file my.json ...\n"},
      {"VerboseAppliedBeforeValues", {"-c", "--cwd=/x", "-v"}, {}, {}, true, "/x", "config.json",
       "Using working directory /x ...\n"},
      {"StopsAtOperand", {"-c", "-v", "foo", "--bar"}, {"foo", "--bar"}, {}, true, "/opt/app",
       "config.json", ""},
      {"StopsAtLoneDash", {"-c", "-v", "-", "x"}, {"-", "x"}, {}, true, "/opt/app",
       "config.json", ""},
      {"EmptyCwd", {"-c", "--cwd="}, {}, {}, false, "", "config.json", ""},
      {"ConfigTakesNextArgument", {"-c", "--config", "-v"}, {}, {}, false, "/opt/app", "-v", ""},
      {"VerboseValue", {"-c", "--verbose=1", "--verbose=0"}, {}, {}, false, "/opt/app",
       "config.json", ""},
      {"Console", {"-c", "--console"}, {}, {}, false, "/opt/app", "config.json", ""},
      {"JAtEndOfGroup", {"-c", "-vJ", "-Xmx2g", "-J", "-J"}, {}, {"-Xmx2g", "-J"}, true,
       "/opt/app", "config.json", ""},
  };
  // clang-format on
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each row needs its own reset.
    resetLaunchState();
    std::string out;
    EXPECT_TRUE(runCommandLine(c.args, &out));
    EXPECT_EQ(cmdLineArgs, c.javaArgs);
    EXPECT_EQ(vmArgs, c.jvmArgs);
    EXPECT_EQ(verbose, c.verbose);
    EXPECT_EQ(workingDir, c.workingDir);
    EXPECT_EQ(executableName, "kelvo");
    EXPECT_EQ(configurationPath, c.configurationPath);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(CommandLineTest, Errors) {
  const struct {
    const char* name;
    Strings args;
    const char* message;
  } cases[] = {
      {"UnknownOption", {"-c", "--foo"}, "Invalid option: --foo\n"},
      {"UnknownLetter", {"-c", "-x"}, "Invalid option: -x\n"},
      {"BadBoolean", {"-c", "--verbose=yes"}, "Invalid value for option --verbose: yes\n"},
      {"JWithoutValue", {"-c", "-J"}, "Value required after option -J\n"},
      {"JValueGlued", {"-c", "-JVALUE"}, "Value required after option -J\n"},
      {"CwdWithoutEquals", {"-c", "--cwd", "/opt"}, "Value required after option --cwd\n"},
      {"ConfigLast", {"-c", "--config"}, "Value required after option --config\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The exit happens in a child process, so the globals here stay untouched and the loop needs
    // no reset. The message is matched against the child's stderr.
    EXPECT_EXIT(runCommandLine(c.args), testing::ExitedWithCode(1), exactly(c.message));
  }
}

TEST_F(CommandLineTest, Help) {
  const std::string expected = test_support::launcherHelp("kelvo");
  // The last row shows that help wins over its neighbours: the later --foo is not reported, and
  // the earlier -v and --cwd=/x leave no trace in the state.
  for (const Strings& args : {Strings{"-c", "-h"}, Strings{"-c", "-?"}, Strings{"--cli", "--help"},
                              Strings{"-c", "-v", "--cwd=/x", "-h", "--foo"}}) {
    SCOPED_TRACE(args.back());
    resetLaunchState();
    std::string out;
    EXPECT_FALSE(runCommandLine(args, &out));
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(verbose);
    EXPECT_EQ(workingDir, "/opt/app");
  }
}

// The directory before the only '/' of an absolute path is the root, never the caller's.
TEST_F(CommandLineTest, ExecutableInTheRootDirectory) {
  // The only slash is at index 0, so the text before it is empty, yet the expected directory is
  // "/".
  fakePlatform.executablePath = "/app";
  EXPECT_TRUE(runCommandLine({}));
  EXPECT_EQ(workingDir, "/");
  EXPECT_EQ(executableName, "app");
}

}  // namespace
