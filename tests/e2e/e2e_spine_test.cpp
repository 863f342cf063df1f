// The launch itself: arguments into main, the exit status of every ending, the JVM library and
// its entry points, and where the launcher finds its bundle.

#include "e2e_support.h"

namespace {

using e2e::Bundle;
using e2e::lines;
using e2e::probeOutput;
using e2e::ProbeView;

TEST(LaunchTest, ArgumentsReachMainUnchanged) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"none", {}},
      {"words", {"one", "two words", "  padded  "}},
      {"empty", {"", "x", ""}},
      {"option-like", {"--foo", "-c", "-", "--", "-J", "-Xmx1g"}},
      {"quotes and backslashes", {"\"q\"", "a\\b", "it's", "$HOME", "*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    e2e::makeApp(bundle);
    ProbeView view;
    view.args = c.args;
    view.userDir = bundle.dir();
    E2E_EXPECT_RUN(bundle.run(c.args), 0, probeOutput(view), "");
  }
}

// NewStringUTF reads modified UTF-8, which writes a code point above U+FFFF as two surrogates;
// the Java program must still see the code points of the UTF-8 it was given.
TEST(LaunchTest, Utf8ArgumentsKeepTheirCodePoints) {
  struct Case {
    const char* name;
    std::string arg;
    const char* codePoints;
  } cases[] = {
      {"two-byte", "\xC3\xA9t\xC3\xA9", "e9 74 e9"},
      {"three-byte",
       "\xE2\x82\xAC"
       "100",
       "20ac 31 30 30"},
      {"emoji", "\xF0\x9F\x98\x80", "1f600"},
      {"emoji between text",
       "a\xF0\x9F\x98\x80"
       "b\xF0\x9F\x8E\x89",
       "61 1f600 62 1f389"},
      {"first and last above U+FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "10000 10ffff"},
      {"every length", "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "78 e9 20ac 1f600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    e2e::makeApp(bundle);
    e2e::RunResult r = bundle.run({c.arg, ""});
    std::string expected =
        std::string("args 2\narg 0 [") + c.arg + "] {" + c.codePoints + "}\narg 1 [] {}\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0) << r;
  }
}

// Bytes that are no UTF-8 reach main as U+FFFD (e2e_input_test.cpp compares them with java);
// the launch itself goes on normally.
TEST(LaunchTest, MalformedUtf8ArgumentsDoNotStopTheLaunch) {
  Bundle bundle;
  e2e::makeApp(bundle);
  e2e::RunResult r = bundle.run({"\xFF", "a\xF0\x9F", "\xED\xA0\x80", "\xC0\x80", "\x80",
                                 "\xF0\x9F\x98", "\xF5\x80\x80\x80", "ok"});
  EXPECT_EQ(r.out.rfind("args 8\n", 0), 0u) << r;
  EXPECT_NE(r.out.find("\narg 7 [ok] {6f 6b}\nclass.path [app.jar]\n"), std::string::npos) << r;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0) << r;
}

// FindClass, like NewStringUTF, reads modified UTF-8: a class name with a code point above
// U+FFFF must be found all the same.
TEST(LaunchTest, MainClassNameAboveUPlusFFFF) {
  // The JVM decodes the class file's name in the directory by the locale of the environment.
  e2e::ScopedEnv locale("LC_ALL", "C.UTF-8");
  Bundle bundle;
  bundle.copyClasses("classes");
  bundle.linkJvm();
  bundle.writeConfig(R"({"classPath": ["classes"], "mainClass": "Unicode$\ud835\udc00"})");
  E2E_EXPECT_RUN(bundle.run({"x", "y"}), 0, "nested main class with 2 argument(s)\n", "");
  bundle.writeConfig(R"({"classPath": ["classes"], "mainClass": "Unicode.\ud835\udc01"})");
  E2E_EXPECT_RUN(bundle.run({}), 1, "",
                 "Error: failed to find main class Unicode/\xF0\x9D\x90\x81\n");
}

TEST(LaunchTest, ExceptionFromMainIsDescribedWithStatus1) {
  Bundle bundle;
  e2e::makeApp(bundle, "Thrower");
  E2E_EXPECT_RUN(bundle.run({}), 1, "before the throw\n",
                 lines({"Exception in thread \"main\" java.lang.IllegalStateException: boom",
                        "\tat Thrower.fail(Thrower.java:9)", "\tat Thrower.main(Thrower.java:5)"}));
}

// Only an exception left pending by main counts: one that ends another thread, and output on
// standard error, leave the status 0.
TEST(LaunchTest, ExceptionInAnotherThreadLeavesStatus0) {
  Bundle bundle;
  e2e::makeApp(bundle, "ThreadThrows");
  e2e::RunResult r = bundle.run({});
  const std::string head =
      lines({"Exception in thread \"worker\" java.lang.IllegalStateException: worker boom",
             "\tat ThreadThrows.fail(ThreadThrows.java:11)",
             "\tat java.base/java.lang.Thread.run(Thread.java:"});
  EXPECT_EQ(r.err.substr(0, head.size() - 1), head.substr(0, head.size() - 1)) << r;
  EXPECT_NE(r.err.find(")\nmain saw the worker end\n"), std::string::npos) << r;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0) << r;
}

TEST(LaunchTest, SystemExitStatusIsKept) {
  Bundle bundle;
  e2e::makeApp(bundle, "Exit7");
  E2E_EXPECT_RUN(bundle.run({"a"}), 7, "exiting with 7\n", "");
}

TEST(LaunchTest, NonDaemonThreadFinishesBeforeTheProcessEnds) {
  Bundle bundle;
  e2e::makeApp(bundle, "LateThread");
  E2E_EXPECT_RUN(bundle.run({}), 0, "main returns\nthread after main\n", "");
}

TEST(LaunchTest, PackagedMainClass) {
  // A name written with '/' is looked up unchanged, so both spellings start the same class.
  for (const char* mainClass : {"net.velmora.launcher.Launcher", "net/velmora/launcher/Launcher"}) {
    SCOPED_TRACE(mainClass);
    Bundle bundle;
    bundle.copyFixture("Quelbrook.jar", "Quelbrook.jar");
    bundle.linkJvm();
    bundle.writeConfig(std::string("{\"classPath\": [\"Quelbrook.jar\"], \"mainClass\": \"") +
                       mainClass + "\"}");
    E2E_EXPECT_RUN(bundle.run({"x"}), 0, "Quelbrook started\nclass.path [Quelbrook.jar]\narg [x]\n",
                   "");
  }
}

TEST(LaunchTest, ClassesDirectoryOnTheClassPath) {
  Bundle bundle;
  bundle.copyClasses("classes");
  bundle.linkJvm();
  bundle.writeConfig(R"({"classPath": ["classes"], "mainClass": "net.velmora.launcher.Launcher"})");
  E2E_EXPECT_RUN(bundle.run({}), 0, "Quelbrook started\nclass.path [classes]\n", "");
}

// The lookup of main does not check access.
TEST(LaunchTest, NonPublicMainRuns) {
  Bundle bundle;
  e2e::makeApp(bundle, "HiddenMain");
  E2E_EXPECT_RUN(bundle.run({"a", "b"}), 0, "private main with 2 argument(s)\n", "");
}

TEST(LaunchTest, MainClassOrMethodMissing) {
  struct Case {
    const char* mainClass;
    const char* error;
  } cases[] = {
      {"Missing", "Error: failed to find main class Missing\n"},
      {"net.velmora.launcher.Missing",
       "Error: failed to find main class net/velmora/launcher/Missing\n"},
      {"launcher.Launcher", "Error: failed to find main class launcher/Launcher\n"},
      {"NoMain", "Error: failed to find main method in NoMain\n"},
      {"InstanceMain", "Error: failed to find main method in InstanceMain\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mainClass);
    Bundle bundle;
    e2e::makeApp(bundle, c.mainClass);
    bundle.copyFixture("Quelbrook.jar", "Quelbrook.jar");
    bundle.writeConfig(
        std::string(R"({"classPath": ["app.jar", "Quelbrook.jar"], "mainClass": ")") + c.mainClass +
        "\"}");
    E2E_EXPECT_RUN(bundle.run({"arg"}), 1, "", c.error);
  }
}

// The JVM refuses a malformed option and says why; options it does not know are ignored.
TEST(LaunchTest, OptionsTheJvmRefusesOrIgnores) {
  struct Case {
    const char* option;
    int status;
    std::string err;
  } cases[] = {
      {"-Xmx1z", 1, "Invalid maximum heap size: -Xmx1z\nError: failed to create Java VM!\n"},
      {"-XX:CompileThreshold=abc", 1,
       "Improperly specified VM option 'CompileThreshold=abc'\nError: failed to create Java VM!\n"},
      {"-XX:+NoSuchOption", 0, ""},
      {"-Xbogus", 0, ""},
      {"-XX:MaxHeapSiz=1g", 0, ""},
      {"-XX:+UseG1GCC", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Bundle bundle;
    e2e::makeApp(bundle);
    bundle.writeConfig(
        std::string(R"({"classPath": ["app.jar"], "mainClass": "Probe", "vmArgs": [")") + c.option +
        "\"]}");
    ProbeView view;
    view.userDir = bundle.dir();
    view.inputs = {c.option};
    E2E_EXPECT_RUN(bundle.run({}), c.status, c.status == 0 ? probeOutput(view) : "", c.err);
  }
}

TEST(LaunchTest, RuntimeMissing) {
  Bundle bundle;
  bundle.copyFixture("fixtures.jar", "app.jar");
  bundle.writeConfig(R"({"classPath": ["app.jar"], "mainClass": "Probe"})");
  E2E_EXPECT_RUN(bundle.run({}), 1, "",
                 lines({"jre/lib/amd64/server/libjvm.so: cannot open shared object file: No such "
                        "file or directory",
                        "Error: failed to load VM runtime library!"}));
}

TEST(LaunchTest, RuntimeThatIsNoLibrary) {
  Bundle bundle;
  bundle.copyFixture("fixtures.jar", "app.jar");
  bundle.writeConfig(R"({"classPath": ["app.jar"], "mainClass": "Probe"})");
  bundle.write(e2e::kJvmPath, std::string(200, 'x'));
  e2e::RunResult r = bundle.run({});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, lines({std::string(e2e::kJvmPath) + ": invalid ELF header",
                          "Error: failed to load VM runtime library!"}));
  EXPECT_EQ(r.status, 1) << r;
}

/// The initialisation record as the stand-in libraries print it, for the default app.jar bundle.
std::string standinRecord(const char* function, int nOptions, const std::string& options) {
  return "standin: " + std::string(function) + " version 0x00010008 nOptions " +
         std::to_string(nOptions) + " ignoreUnrecognized 1\n" + options;
}

TEST(LaunchTest, StandinRuntimeFailures) {
  const std::string defaults =
      standinRecord("JNI_GetDefaultJavaVMInitArgs", 0, "standin: options null\n");
  struct Case {
    const char* variant;
    std::string out;
    std::string err;
  } cases[] = {
      {"defaults_refused", defaults, "Error: failed to load default Java VM arguments!\n"},
      {"no_default_args", "",
       lines({"jre/lib/amd64/server/libjvm.so: undefined symbol: JNI_GetDefaultJavaVMInitArgs",
              "Error: failed to load VM runtime library!"})},
      {"no_create_vm", "",
       lines({"jre/lib/amd64/server/libjvm.so: undefined symbol: JNI_CreateJavaVM",
              "Error: failed to load VM runtime library!"})},
      {"create_fails",
       defaults +
           "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010001 gives javaStackSize "
           "1572864\n" +
           standinRecord("JNI_CreateJavaVM", 3,
                         "standin: option 0 [-Djava.class.path=app.jar]\n"
                         "standin: option 1 [-Dkelvo.a=1]\n"
                         "standin: option 2 [-Dsun.java.command=Probe a]\n"
                         "standin: thread stack 1572864 on a thread of its own\n"),
       "Error: failed to create Java VM!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    Bundle bundle;
    bundle.copyFixture("fixtures.jar", "app.jar");
    bundle.writeConfig(
        R"({"classPath": ["app.jar"], "mainClass": "Probe", "vmArgs": ["-Dkelvo.a=1"]})");
    E2E_LINK_STANDIN(bundle, c.variant);
    E2E_EXPECT_RUN(bundle.run({"a"}), 1, c.out, c.err);
  }
}

TEST(LaunchTest, StartedThroughASymbolicLinkElsewhere) {
  Bundle bundle;
  e2e::makeApp(bundle);
  e2e::TempDir elsewhere;
  std::string link = elsewhere.path("app-link");
  e2e::fs::create_symlink(bundle.exe(), link);
  // The bundle is found through /proc/self/exe, which names the file behind the link.
  ProbeView view;
  view.args = {"x"};
  view.userDir = bundle.dir();
  E2E_EXPECT_RUN(Bundle::runAs(link, {"x"}, elsewhere.dir()), 0, probeOutput(view), "");
}

// Not above U+FFFF: the JDK's own class path handling fails on such a directory name, with the
// java command as well.
TEST(LaunchTest, BundleInADirectoryWithBlanksAndUtf8) {
  // The JVM decodes file names by the locale of the environment.
  e2e::ScopedEnv locale("LC_ALL", "C.UTF-8");
  Bundle bundle("my app", "Quel brook \xC3\xA9t\xC3\xA9 \xE2\x82\xAC");
  e2e::makeApp(bundle);
  e2e::TempDir elsewhere;
  ProbeView view;
  view.args = {"x"};
  view.userDir = bundle.dir();
  E2E_EXPECT_RUN(bundle.run({"x"}, elsewhere.dir()), 0, probeOutput(view), "");
}

// In the POSIX locale the JVM converts names by ASCII (sun.jnu.encoding): main still gets the
// code points of UTF-8 arguments, which the launcher passes as they are, but the JVM cannot
// open the class path of a bundle whose directory name is not ASCII, as with java -cp.
TEST(LaunchTest, PosixLocale) {
  e2e::ScopedEnv locale("LC_ALL", "C");
  {
    SCOPED_TRACE("arguments");
    Bundle bundle;
    e2e::makeApp(bundle);
    ProbeView view;
    view.args = {"\xC3\xA9", "\xF0\x9F\x99\x82", "x\xE2\x82\xAC"};
    view.userDir = bundle.dir();
    E2E_EXPECT_RUN(bundle.run(view.args), 0, probeOutput(view), "");
  }
  {
    SCOPED_TRACE("directory");
    Bundle bundle("kelvo", "\xC3\xA9t\xC3\xA9");
    e2e::makeApp(bundle);
    E2E_EXPECT_RUN(bundle.run({"x"}), 1, "", "Error: failed to find main class Probe\n");
  }
}

TEST(LaunchTest, StartedFromAnotherDirectory) {
  Bundle bundle;
  e2e::makeApp(bundle);
  e2e::TempDir elsewhere;
  // A config.json where the process starts must not be the one read.
  elsewhere.write("config.json", R"({"classPath": ["other.jar"], "mainClass": "Other"})");
  ProbeView view;
  view.userDir = bundle.dir();
  E2E_EXPECT_RUN(bundle.run({}, elsewhere.dir()), 0, probeOutput(view), "");
}

TEST(LaunchTest, VerboseLaunchSequence) {
  Bundle bundle;
  e2e::makeApp(bundle);
  bundle.writeConfig(
      R"({"classPath": ["app.jar"], "mainClass": "Probe", "vmArgs": ["-Dkelvo.a=1", "-Xss2m"]})");
  ProbeView view;
  view.args = {"x", ""};
  view.userDir = bundle.dir();
  view.properties = {{"kelvo.a", "1"}};
  view.inputs = {"-Dkelvo.a=1", "-Xss2m"};
  E2E_EXPECT_RUN(
      bundle.run({"-c", "-v", "--", "x", ""}), 0,
      lines({"Changing working directory to " + bundle.dir() + " ...",
             "Loading JVM runtime library ...", "Passing VM options ...", "  # -Dkelvo.a=1",
             "  # -Xss2m", "Creating Java VM ...", "Passing command line arguments ...", "  # x",
             "  # ", "Loading main class ...", "Invoking static Probe.main() function ..."}) +
          probeOutput(view) + "Destroyed Java VM ...\n",
      "");
}

TEST(LaunchTest, VerboseSequenceStopsAtTheFailure) {
  struct Case {
    const char* name;
    const char* mainClass;
    bool runtime;
    std::vector<std::string> out;
    std::string err;
    int status = 1;
  } cases[] = {
      {"runtime missing",
       "Probe",
       false,
       {"Loading JVM runtime library ..."},
       lines({"jre/lib/amd64/server/libjvm.so: cannot open shared object file: No such file or "
              "directory",
              "Error: failed to load VM runtime library!"})},
      {"main class missing",
       "Missing",
       true,
       {"Loading JVM runtime library ...", "Passing VM options ...", "Creating Java VM ...",
        "Passing command line arguments ...", "  # a", "Loading main class ..."},
       "Error: failed to find main class Missing\n"},
      {"main throws",
       "Thrower",
       true,
       {"Loading JVM runtime library ...", "Passing VM options ...", "Creating Java VM ...",
        "Passing command line arguments ...", "  # a", "Loading main class ...",
        "Invoking static Thrower.main() function ...", "before the throw", "Destroyed Java VM ..."},
       lines({"Exception in thread \"main\" java.lang.IllegalStateException: boom",
              "\tat Thrower.fail(Thrower.java:9)", "\tat Thrower.main(Thrower.java:5)"})},
      // The process ends inside the JVM: the VM is never destroyed by the launcher.
      {"System.exit",
       "Exit7",
       true,
       {"Loading JVM runtime library ...", "Passing VM options ...", "Creating Java VM ...",
        "Passing command line arguments ...", "  # a", "Loading main class ...",
        "Invoking static Exit7.main() function ...", "exiting with 7"},
       "",
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    bundle.copyFixture("fixtures.jar", "app.jar");
    if (c.runtime) bundle.linkJvm();
    bundle.writeConfig(std::string(R"({"classPath": ["app.jar"], "mainClass": ")") + c.mainClass +
                       "\"}");
    std::vector<std::string> out = {"Changing working directory to " + bundle.dir() + " ..."};
    out.insert(out.end(), c.out.begin(), c.out.end());
    E2E_EXPECT_RUN(bundle.run({"-c", "-v", "a"}), c.status, lines(out), c.err);
  }
}

}  // namespace
