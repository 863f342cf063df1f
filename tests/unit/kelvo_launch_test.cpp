// launchJavaVM against the fake platform functions (kelvo_fake_platform.cpp).

#include <cstdio>

#include "kelvo_test_support.h"

namespace {

// Drives launchJavaVM from a config.json in a temporary directory to the options handed to the VM,
// without a real VM. The launch takes a callback: one kind records the options and drops the body,
// so that the launch returns to the test; the other runs the body, which reaches the fake VM
// creation and ends the process with an error. Settings pass through globals such as verbose,
// vmArgs and fakePlatform, so each test sets them before it launches.
jint acceptDefaultArgs(void* /*args*/) { return JNI_OK; }
// Any result but JNI_OK would do; the launch must then end before a VM is created.
jint refuseDefaultArgs(void* /*args*/) { return JNI_EVERSION; }

/// Lists the options it was given on standard error and fails.
jint failCreateVM(JavaVM** /*vm*/, void** /*env*/, void* args) {
  const auto* initArgs = static_cast<const JavaVMInitArgs*>(args);
  // The version is printed in hexadecimal, so JNI_VERSION_1_8 shows as 10008.
  fprintf(stderr, "version=%x ignoreUnrecognized=%d\n", static_cast<unsigned>(initArgs->version),
          initArgs->ignoreUnrecognized);
  for (jint i = 0; i < initArgs->nOptions; ++i) {
    fprintf(stderr, "%s\n", initArgs->options[i].optionString);
  }
  return JNI_ERR;
}

/// Keeps the record it is given without running the body.
struct RecordingCallback {
  // Not owned. Null is allowed only where the launch must end before the callback is called.
  std::vector<std::string>* options;
  void operator()(std::function<void()> /*body*/, const JavaVMInitArgs& initArgs,
                  GetDefaultJavaVMInitArgsFunction /*getDefaultArgs*/) const {
    // Each option is copied into a string of the test's own, which stays valid after the launch
    // has returned.
    for (jint i = 0; i < initArgs.nOptions; ++i)
      options->push_back(initArgs.options[i].optionString);
  }
};

/// The Linux callback: runs the body at once.
void runBody(std::function<void()> body, const JavaVMInitArgs& /*initArgs*/,
             GetDefaultJavaVMInitArgsFunction /*getDefaultArgs*/) {
  body();
}

class LaunchJavaVMTest : public LauncherTest {
 protected:
  void SetUp() override {
    // The base class goes first, so that its set-up cannot overwrite the fake functions set below.
    LauncherTest::SetUp();
    fakePlatform.getDefaultArgs = acceptDefaultArgs;
    fakePlatform.createVM = failCreateVM;
    // The last VM argument sets the class path property a second time, to show that a configured
    // option is passed on even when it repeats one of the launcher's.
    writeFile("config.json",
              R"({"classPath":["a.jar","lib/b.jar"],"mainClass":"net.velmora.launcher.Launcher",)"
              R"("vmArgs":["-Xmx768m","-Xss2m","-Djava.class.path=x.jar"]})");
  }
};

// The launcher's class path comes first, then the configured VM arguments in their order, and the
// command property last. Without verbose nothing goes to standard output.
TEST_F(LaunchJavaVMTest, OptionsInOrder) {
  std::vector<std::string> options;
  testing::internal::CaptureStdout();
  launchJavaVM(RecordingCallback{&options});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(options,
            (std::vector<std::string>{"-Djava.class.path=a.jar:lib/b.jar", "-Xmx768m", "-Xss2m",
                                      "-Djava.class.path=x.jar",
                                      "-Dsun.java.command=net.velmora.launcher.Launcher"}));
}

// As the java command sets it: the main class as configured, then each argument after a blank.
TEST_F(LaunchJavaVMTest, JavaCommandProperty) {
  // Arguments are joined without quoting, so "y z" looks like two. Empty ones still add their
  // blank: "", "x", "" after a.B give two blanks before x and one at the end.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* option;
  } cases[] = {
      {"no arguments", {}, "-Dsun.java.command=a.B"},
      {"arguments", {"x", "y z"}, "-Dsun.java.command=a.B x y z"},
      {"empty arguments", {"", "x", ""}, "-Dsun.java.command=a.B  x "},
      {"option-like",
       {"-Dsun.java.command=no", "-Xss1m"},
       "-Dsun.java.command=a.B -Dsun.java.command=no -Xss1m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("config.json", R"({"classPath":["a.jar"],"mainClass":"a.B","vmArgs":["-Xss4m"]})");
    // VM arguments already in this global replace the configured ones, so it must be empty for
    // -Xss4m to come from the file.
    vmArgs.clear();
    cmdLineArgs = c.args;
    std::vector<std::string> options;
    launchJavaVM(RecordingCallback{&options});
    EXPECT_EQ(options, (std::vector<std::string>{"-Djava.class.path=a.jar", "-Xss4m", c.option}));
  }
}

TEST_F(LaunchJavaVMTest, VerboseProgress) {
  verbose = true;
  workingDir = dir_.string();
  std::vector<std::string> options;
  testing::internal::CaptureStdout();
  launchJavaVM(RecordingCallback{&options});
  // Only the VM arguments are listed; the class path and command options that the launcher adds
  // itself are not.
  const std::string expected = "Changing working directory to " + dir_.string() + " ...\n" +
                               "Loading JVM runtime library ...\n"
                               "Passing VM options ...\n"
                               "  # -Xmx768m\n"
                               "  # -Xss2m\n"
                               "  # -Djava.class.path=x.jar\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

// An empty class path still yields its option, with an empty value. VM arguments from the command
// line replace the configured list as a whole: -Xmx1m is gone, not merged.
TEST_F(LaunchJavaVMTest, EmptyClassPathAndCommandLineVmArgs) {
  writeFile("config.json", R"({"classPath":[],"mainClass":"a.B","vmArgs":["-Xmx1m"]})");
  vmArgs = {"-Xss4m"};
  std::vector<std::string> options;
  launchJavaVM(RecordingCallback{&options});
  EXPECT_EQ(options,
            (std::vector<std::string>{"-Djava.class.path=", "-Xss4m", "-Dsun.java.command=a.B"}));
}

TEST_F(LaunchJavaVMTest, Failures) {
  // EXPECT_EXIT runs the launch in a child process, so the launcher's exit does not end the test.
  // The three failures go from the latest step to the earliest, so each new setting takes effect
  // before the ones left from above.
  EXPECT_EXIT(launchJavaVM(runBody), testing::ExitedWithCode(1),
              exactly("version=10008 ignoreUnrecognized=1\n"
                      "-Djava.class.path=a.jar:lib/b.jar\n-Xmx768m\n-Xss2m\n"
                      "-Djava.class.path=x.jar\n"
                      "-Dsun.java.command=net.velmora.launcher.Launcher\n"
                      "Error: failed to create Java VM!\n"));

  fakePlatform.getDefaultArgs = refuseDefaultArgs;
  EXPECT_EXIT(launchJavaVM(runBody), testing::ExitedWithCode(1),
              exactly("Error: failed to load default Java VM arguments!\n"));

  fakePlatform.loadJNIFunctionsResult = false;
  // The missing library ends the launch before the callback, so its null pointer is never used.
  EXPECT_EXIT(launchJavaVM(RecordingCallback{nullptr}), testing::ExitedWithCode(1),
              exactly("fake: no JVM library\nError: failed to load VM runtime library!\n"));
}

// "classPathDescriptor": the entries through the descriptor in the caller's directory, below the
// bundle's directory when it cannot be placed, and no descriptor for a program in the bundle's.
TEST_F(LaunchJavaVMTest, ClassPathDescriptor) {
  const std::string bundle = dir_.string();
  const struct {
    const char* name;
    const char* workingDirectory;
    const char* descriptorPath;
    // The descriptor number the fake was asked for, or -1 when it must not be called at all.
    int asked;
    // The empty fourth entry stands for the directory itself: it becomes the bare prefix without a
    // slash, or stays empty and leaves a trailing ':' when the program runs in the bundle's
    // directory.
    std::string classPath;
    std::string progress;
  } cases[] = {
      {"Placed", "caller", "/proc/self/fd/1000", 1000,
       "/proc/self/fd/1000/a.jar:/proc/self/fd/1000/lib/b.jar:/abs.jar:/proc/self/fd/1000",
       "Passing class path through /proc/self/fd/1000 ...\n"},
      {"NotPlaced", "caller", "", 1000,
       bundle + "/a.jar:" + bundle + "/lib/b.jar:/abs.jar:" + bundle,
       "Passing class path below " + bundle + ": descriptor 1000 not available ...\n"},
      {"InTheBundle", "bundle", "/proc/self/fd/1000", -1, "a.jar:lib/b.jar:/abs.jar:", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Start each case from fresh globals, then set again what it needs. No VM creation function is
    // needed, since the recording callback drops the body.
    resetLaunchState();
    fakePlatform.getDefaultArgs = acceptDefaultArgs;
    fakePlatform.descriptorPath = c.descriptorPath;
    verbose = true;
    writeFile("config.json", std::string(R"({"classPath":["a.jar","lib/b.jar","/abs.jar",""],)") +
                                 R"("mainClass":"a.B","classPathDescriptor":true,)" +
                                 R"("workingDirectory":")" + c.workingDirectory + "\"}");
    std::vector<std::string> options;
    testing::internal::CaptureStdout();
    launchJavaVM(RecordingCallback{&options});
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fakePlatform.openedDescriptor, c.asked);
    // Stop here if nothing was recorded, as the next line reads the first option.
    ASSERT_FALSE(options.empty());
    EXPECT_EQ(options[0], "-Djava.class.path=" + c.classPath);
    // Searching with the neighbouring lines fixes the place of the progress line and, for the case
    // with none, proves that nothing is printed between them.
    EXPECT_NE(printed.find("Loading JVM runtime library ...\n" + c.progress + "Passing VM options"),
              std::string::npos)
        << printed;
  }
}

// The VM body's outcome is a value: the launcher's error line and status, with the progress lines
// it reported.
TEST(JvmRunTest, CreateFailureIsAnOutcome) {
  JavaVMInitArgs initArgs = {};
  std::vector<std::string> lines;
  // Lines from the second function get a "! " mark, so one arriving there would fail the
  // comparison of lines below.
  const JvmRunReport report = {[&lines](const std::string& line) { lines.push_back(line); },
                               [&lines](const std::string& line) { lines.push_back("! " + line); }};
  // Captured only to keep the fake's own output out of the test log; the error under test is in
  // the outcome.
  testing::internal::CaptureStderr();
  const JvmRunOutcome outcome =
      runJavaVM(failCreateVM, initArgs, "a.B", {"x"}, std::string("a.jar"), report);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.error, "Error: failed to create Java VM!");
  EXPECT_EQ(lines, std::vector<std::string>{"Creating Java VM ..."});
}

// Going on in the directory the process started in would read the caller's files.
TEST_F(LaunchJavaVMTest, FailedDirectoryChangeEndsTheLaunch) {
  workingDir = "/no/such/dir";
  fakePlatform.changeWorkingDirResult = false;
  // A launch that went on would fail here next and print other lines, so the exact match shows
  // that it stopped at the directory change.
  fakePlatform.loadJNIFunctionsResult = false;
  EXPECT_EXIT(launchJavaVM(RecordingCallback{nullptr}), testing::ExitedWithCode(1),
              exactly("Error: failed to change working directory to /no/such/dir\n"));
}

}  // namespace
