// Where the java command is the reference: the thread that runs main and its stack, why a main
// class cannot be loaded, the uncaught-exception handler, sun.java.command and signals. Each
// case runs the launcher and the runtime's own java command on the same classes.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "e2e_support.h"

namespace {

using e2e::Bundle;
using e2e::lines;
using e2e::RunResult;
using e2e::settings;

using e2e::javaCommand;

/// The launcher of bundle with args, as Bundle::run starts it.
std::vector<std::string> kelvoCommand(const Bundle& bundle, const std::vector<std::string>& args) {
  return e2e::emulated(bundle.exe(), args);
}

/// Runs command after wrapper (a command that ends by running the rest of its arguments).
RunResult runWrapped(const std::vector<std::string>& wrapper, std::vector<std::string> command,
                     const std::string& cwd) {
  command.insert(command.begin(), wrapper.begin(), wrapper.end());
  return e2e::runProcess(command, cwd, e2e::launchTimeout());
}

/// Runs what follows with an empty environment, but for what the emulator itself needs.
std::vector<std::string> emptyEnvironment() {
  std::vector<std::string> wrapper = {"env", "-i"};
  if (settings().emulator.empty()) return wrapper;
  for (const char* name : {"QEMU_LD_PREFIX", "LD_LIBRARY_PATH"}) {
    const char* value = getenv(name);
    if (value != nullptr) wrapper.push_back(std::string(name) + "=" + value);
  }
  return wrapper;
}

/// Runs what follows with a stack limit (ulimit -s) of kilobytes.
std::vector<std::string> stackLimit(int kilobytes) {
  return {"sh", "-c", "ulimit -s " + std::to_string(kilobytes) + " && exec \"$@\"", "sh"};
}

/// A bundle of app.jar (fixtures.jar) that runs mainClass with the JVM options vmArgs.
void makeVmApp(const Bundle& bundle, const std::string& mainClass,
               const std::vector<std::string>& vmArgs = {}) {
  bundle.copyFixture("fixtures.jar", "app.jar");
  bundle.linkJvm();
  bundle.writeConfig("{\"classPath\": [\"app.jar\"], \"mainClass\": \"" + mainClass +
                     "\", \"vmArgs\": " + e2e::jsonArray(vmArgs) + "}");
}

/// The java command's arguments for the same launch: options, class path, main class, arguments.
std::vector<std::string> javaArgs(const std::vector<std::string>& vmArgs,
                                  const std::string& classPath, const std::string& mainClass,
                                  const std::vector<std::string>& args = {}) {
  std::vector<std::string> out = vmArgs;
  out.insert(out.end(), {"-cp", classPath, mainClass});
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

/// The frames the StackDepth fixture reached, or -1 when it printed no number.
long depthOf(const RunResult& r) {
  if (r.status != 0 || r.out.empty() || r.out.back() != '\n') return -1;
  const std::string number = r.out.substr(0, r.out.size() - 1);
  if (number.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(number);
}

/// The whole content of the file at path (empty when it cannot be read).
std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

/// The lines of text, without their newlines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) out.push_back(line);
  return out;
}

// The initial thread holds the arguments at the top of its stack; the launch must not depend on
// how much room they leave there.
TEST(LikeJavaTest, LargeCommandLineInAnEmptyEnvironment) {
  Bundle bundle;
  makeVmApp(bundle, "LaunchSize");
  const std::vector<std::string> args(100000, "x");
  const RunResult kelvo = runWrapped(emptyEnvironment(), kelvoCommand(bundle, args), "");
  const RunResult java = runWrapped(
      emptyEnvironment(), javaCommand(javaArgs({}, "app.jar", "LaunchSize", args)), bundle.dir());
  EXPECT_EQ(java.out.rfind("args 100000 chars 100000\n", 0), 0u) << java;
  E2E_EXPECT_RUN(kelvo, 0, java.out, "");
}

TEST(LikeJavaTest, LargeEnvironment) {
  Bundle bundle;
  makeVmApp(bundle, "LaunchSize");
  std::vector<std::string> variables = {"env"};
  for (int i = 0; i < 10; ++i)
    variables.push_back("KELVO_BIG_" + std::to_string(i) + "=" + std::string(100000, 'v'));
  const RunResult kelvo = runWrapped(variables, kelvoCommand(bundle, {"a"}), "");
  const RunResult java = runWrapped(
      variables, javaCommand(javaArgs({}, "app.jar", "LaunchSize", {"a"})), bundle.dir());
  EXPECT_EQ(java.out.rfind("args 1 chars 1\n", 0), 0u) << java;
  E2E_EXPECT_RUN(kelvo, 0, java.out, "");
}

// main runs on a thread whose stack -Xss sizes, or the JVM's default one, whatever the stack
// limit of the process: it recurses about as deep as under java.
TEST(LikeJavaTest, StackDepthOfMain) {
  // The emulator interprets the interpreter: a smaller stack keeps the run short there.
  const std::string big = settings().emulator.empty() ? "-Xss64m" : "-Xss16m";
  struct Case {
    std::string name;
    std::vector<std::string> vmArgs;
    int stackLimit;  // ulimit -s in kilobytes, or 0 for the one the tests run with
  } cases[] = {
      {big, {"-Xint", big}, 0},
      {"default stack", {"-Xint"}, 0},
      {"ulimit -s 256", {"-Xint"}, 256},
      {big + " after -Xss1m", {"-Xint", "-Xss1m", big}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    makeVmApp(bundle, "StackDepth", c.vmArgs);
    const std::vector<std::string> wrapper =
        c.stackLimit != 0 ? stackLimit(c.stackLimit) : std::vector<std::string>{"env"};
    const RunResult kelvo = runWrapped(wrapper, kelvoCommand(bundle, {}), "");
    const RunResult java =
        runWrapped(wrapper, javaCommand(javaArgs(c.vmArgs, "app.jar", "StackDepth")), bundle.dir());
    const long kelvoDepth = depthOf(kelvo);
    const long javaDepth = depthOf(java);
    ASSERT_GT(javaDepth, 0) << java;
    EXPECT_GE(kelvoDepth, javaDepth * 9 / 10) << kelvo;
    EXPECT_LE(kelvoDepth, javaDepth * 11 / 10) << kelvo;
    EXPECT_EQ(kelvo.err, "");
  }
}

// -XX:ThreadStackSize counts in kilobytes. The java command of this runtime leaves it to the
// threads that the JVM starts, so -Xss of the same size is the reference.
TEST(LikeJavaTest, ThreadStackSizeOption) {
  Bundle bundle;
  makeVmApp(bundle, "StackDepth", {"-Xint", "-XX:ThreadStackSize=16384"});
  const RunResult kelvo = bundle.run({});
  const RunResult java = runWrapped(
      {"env"}, javaCommand(javaArgs({"-Xint", "-Xss16m"}, "app.jar", "StackDepth")), bundle.dir());
  ASSERT_GT(depthOf(java), 0) << java;
  EXPECT_GE(depthOf(kelvo), depthOf(java) * 9 / 10) << kelvo;
  EXPECT_LE(depthOf(kelvo), depthOf(java) * 11 / 10) << kelvo;
}

// A size too small for the JVM still reaches it, which refuses it with its own message.
TEST(LikeJavaTest, StackSizeTheJvmRefuses) {
  Bundle bundle;
  makeVmApp(bundle, "StackDepth", {"-Xss1k"});
  const RunResult java =
      runWrapped({"env"}, javaCommand(javaArgs({"-Xss1k"}, "app.jar", "StackDepth")), bundle.dir());
  EXPECT_EQ(
      java.out.rfind("\nThe Java thread stack size specified is too small. Specify at least ", 0),
      0u)
      << java;
  EXPECT_EQ(java.status, 1) << java;
  E2E_EXPECT_RUN(bundle.run({}), 1, java.out, "Error: failed to create Java VM!\n");
}

// The stand-in JVM shows the thread it is created on and its stack, for each way of asking.
TEST(LikeJavaTest, StackOfTheVmThread) {
  struct Case {
    const char* name;
    std::vector<std::string> vmArgs;
    size_t stackSize;
  } cases[] = {
      {"no option: the JVM's default", {"-Dkelvo.a=1"}, 0},
      {"-Xss", {"-Xss2m"}, 2 << 20},
      {"-XX:ThreadStackSize", {"-XX:ThreadStackSize=3072"}, 3 << 20},
      {"the last wins", {"-Xss2m", "-XX:ThreadStackSize=768", "-Xss5m"}, 5 << 20},
      {"0: the JVM's default", {"-Xss2m", "-Xss0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    bundle.writeConfig(R"({"classPath": ["app.jar"], "mainClass": "M", "vmArgs": )" +
                       e2e::jsonArray(c.vmArgs) + "}");
    E2E_LINK_STANDIN(bundle, "create_fails");
    std::vector<std::string> out = {"Changing working directory to " + bundle.dir() + " ...",
                                    "Loading JVM runtime library ...",
                                    "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010008 "
                                    "nOptions 0 ignoreUnrecognized 1",
                                    "standin: options null", "Passing VM options ..."};
    for (const std::string& arg : c.vmArgs) out.push_back("  # " + arg);
    // The default is asked for after the options, before the VM is created.
    if (c.stackSize == 0)
      out.push_back(
          "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010001 gives "
          "javaStackSize 1572864");
    out.insert(out.end(), {"Creating Java VM ...",
                           "standin: JNI_CreateJavaVM version 0x00010008 nOptions " +
                               std::to_string(c.vmArgs.size() + 2) + " ignoreUnrecognized 1",
                           "standin: option 0 [-Djava.class.path=app.jar]"});
    for (size_t i = 0; i < c.vmArgs.size(); ++i)
      out.push_back("standin: option " + std::to_string(i + 1) + " [" + c.vmArgs[i] + "]");
    out.push_back("standin: option " + std::to_string(c.vmArgs.size() + 1) +
                  " [-Dsun.java.command=M x]");
    out.push_back("standin: thread stack " +
                  std::to_string(c.stackSize != 0 ? c.stackSize : 1572864) +
                  " on a thread of its own");
    E2E_EXPECT_RUN(bundle.run({"-c", "-v", "x"}), 1, lines(out),
                   "Error: failed to create Java VM!\n");
  }
}

/// Checks that description is the JVM's description of an exception whose first line is
/// headline: that line after "Exception in thread "main" ", then only frames and causes.
void expectDescription(const std::string& description, const std::string& headline) {
  const std::vector<std::string> found = splitLines(description);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0], "Exception in thread \"main\" " + headline);
  for (size_t i = 1; i < found.size(); ++i) {
    const std::string& line = found[i];
    const bool frameOrCause = line.rfind("\tat ", 0) == 0 || line.rfind("Caused by: ", 0) == 0 ||
                              (line.rfind("\t... ", 0) == 0 && line.size() > 10 &&
                               line.compare(line.size() - 5, 5, " more") == 0);
    EXPECT_TRUE(frameOrCause) << "line " << i << ": " << line;
  }
}

/// Everything before the launcher's last line, which must be line.
std::string beforeLastLine(const std::string& err, const std::string& line) {
  const std::string last = line + "\n";
  EXPECT_GE(err.size(), last.size());
  if (err.size() < last.size()) return err;
  EXPECT_EQ(err.substr(err.size() - last.size()), last);
  return err.substr(0, err.size() - last.size());
}

// A class that is there but cannot be loaded or initialised: the JVM says why, then the
// launcher's line follows.
TEST(LikeJavaTest, WhyTheMainClassCannotBeLoaded) {
  // A static initializer that throws: FindClass initialises the class, java does so when it
  // calls main, and the JVM describes the error alike.
  {
    Bundle bundle;
    makeVmApp(bundle, "InitThrows");
    const RunResult java =
        runWrapped({"env"}, javaCommand(javaArgs({}, "app.jar", "InitThrows")), bundle.dir());
    EXPECT_EQ(java.err, lines({"Exception in thread \"main\" java.lang.ExceptionInInitializerError",
                               "Caused by: java.lang.IllegalStateException: static boom",
                               "\tat InitThrows.fail(InitThrows.java:12)",
                               "\tat InitThrows.<clinit>(InitThrows.java:4)"}));
    E2E_EXPECT_RUN(bundle.run({}), 1, "",
                   java.err + "Error: failed to find main class InitThrows\n");
  }
  // A superclass or interface missing from the class path: java names it as the cause.
  for (const char* mainClass : {"MissingSuper", "MissingInterface"}) {
    SCOPED_TRACE(mainClass);
    const std::string absent =
        std::string(mainClass) == "MissingSuper" ? "AbsentBase" : "AbsentInterface";
    Bundle bundle;
    makeVmApp(bundle, mainClass);
    const RunResult java =
        runWrapped({"env"}, javaCommand(javaArgs({}, "app.jar", mainClass)), bundle.dir());
    EXPECT_EQ(java.err, lines({std::string("Error: Could not find or load main class ") + mainClass,
                               "Caused by: java.lang.NoClassDefFoundError: " + absent}));
    const RunResult kelvo = bundle.run({});
    EXPECT_EQ(kelvo.status, 1) << kelvo;
    EXPECT_EQ(kelvo.out, "");
    const std::string description =
        beforeLastLine(kelvo.err, std::string("Error: failed to find main class ") + mainClass);
    expectDescription(description, "java.lang.NoClassDefFoundError: " + absent);
    EXPECT_NE(description.find("\nCaused by: java.lang.ClassNotFoundException: " + absent + "\n"),
              std::string::npos)
        << description;
  }
  // A class file of a newer Java, and one whose file name is not its class name.
  struct Case {
    const char* name;
    const char* file;
    int majorVersion;  // written into the class file, or 0 to keep it
  } cases[] = {
      {"newer class file version", "NewerClass.class", 99},
      {"wrong name", "Renamed.class", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    bundle.linkJvm();
    std::string classFile = readFile(settings().classes + "/NewerClass.class");
    ASSERT_GT(classFile.size(), 8u);
    if (c.majorVersion != 0) {
      classFile[6] = static_cast<char>(c.majorVersion >> 8);
      classFile[7] = static_cast<char>(c.majorVersion & 0xFF);
    }
    bundle.write(std::string("classes/") + c.file, classFile);
    const std::string mainClass = std::string(c.file).substr(0, strlen(c.file) - 6);
    bundle.writeConfig(R"({"classPath": ["classes"], "mainClass": ")" + mainClass + "\"}");
    const RunResult java =
        runWrapped({"env"}, javaCommand(javaArgs({}, "classes", mainClass)), bundle.dir());
    // java names the error on its second line, after a tab or "Caused by: ".
    const std::vector<std::string> javaLines = splitLines(java.err);
    ASSERT_EQ(javaLines.size(), 2u) << java;
    const std::string headline = javaLines[1].substr(javaLines[1].find("java.lang."));
    const RunResult kelvo = bundle.run({});
    EXPECT_EQ(kelvo.status, 1) << kelvo;
    EXPECT_EQ(kelvo.out, "");
    expectDescription(beforeLastLine(kelvo.err, "Error: failed to find main class " + mainClass),
                      headline);
    if (c.majorVersion != 0) {
      EXPECT_EQ(headline.rfind("java.lang.UnsupportedClassVersionError: NewerClass has been "
                               "compiled by a more recent version of the Java Runtime (class file "
                               "version 99.0)",
                               0),
                0u);
    } else {
      EXPECT_EQ(headline, "java.lang.NoClassDefFoundError: Renamed (wrong name: NewerClass)");
    }
  }
}

// Handlers see the exception main leaves, as under java; without one the JVM describes it.
TEST(LikeJavaTest, UncaughtExceptionHandler) {
  const std::string uncaught = "java.lang.IllegalStateException: uncaught ";
  struct Case {
    const char* kind;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"none", 1, "",
       lines({"Exception in thread \"main\" " + uncaught + "none",
              "\tat UncaughtHandler.main(UncaughtHandler.java:52)"})},
      {"default", 1, "default handler got " + uncaught + "default in main\n", ""},
      {"thread", 1, "thread handler got " + uncaught + "thread in main\n", ""},
      {"both", 1, "both handler got " + uncaught + "both in main\n", ""},
      {"throwing", 1, "throwing handler got " + uncaught + "throwing in main\n",
       "\nException: java.lang.IllegalArgumentException thrown from the "
       "UncaughtExceptionHandler in thread \"main\"\n"},
      {"exit", 3, "exit handler got " + uncaught + "exit in main\n", ""},
      // No handler, and the exception cannot be printed: its toString throws.
      {"badToString", 1, "",
       "Exception in thread \"main\" \nException: java.lang.IllegalStateException thrown from "
       "the UncaughtExceptionHandler in thread \"main\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Bundle bundle;
    makeVmApp(bundle, "UncaughtHandler");
    const RunResult java = runWrapped(
        {"env"}, javaCommand(javaArgs({}, "app.jar", "UncaughtHandler", {c.kind})), bundle.dir());
    E2E_EXPECT_RUN(java, c.status, c.out, c.err);
    E2E_EXPECT_RUN(bundle.run({c.kind}), c.status, c.out, c.err);
  }
}

TEST(LikeJavaTest, JavaCommandProperty) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"no arguments", {}},
      {"arguments", {"a", "b c", "", "-Xss1m", "\xC3\xA9t\xC3\xA9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    makeVmApp(bundle, "JavaCommand", {"-Dkelvo.a=1"});
    const RunResult java = runWrapped(
        {"env"}, javaCommand(javaArgs({"-Dkelvo.a=1"}, "app.jar", "JavaCommand", c.args)),
        bundle.dir());
    std::string command = "JavaCommand";
    for (const std::string& arg : c.args) command += " " + arg;
    const std::string out = "sun.java.command [" + command + "]\n";
    // The property's bytes go through the locale's encoding, which is the same for both.
    if (c.args.empty()) {
      EXPECT_EQ(java.out, out);
    }
    E2E_EXPECT_RUN(java, 0, java.out, "");
    E2E_EXPECT_RUN(bundle.run(c.args), 0, java.out, "");
  }
}

/// Runs command, and sends it signal once it has written "ready" to its standard output, which
/// goes to the file out.txt in cwd.
RunResult runUntilSignal(const std::vector<std::string>& command, const std::string& signal,
                         const std::string& cwd) {
  // The command takes the shell's place, and so its process id, in the foreground: a background
  // job would have SIGINT ignored, which the JVM respects.
  const std::string script =
      "(until grep -q ready out.txt 2> /dev/null; do sleep 0.05; done; kill -" + signal +
      " $$) &\nexec \"$@\" > out.txt\n";
  return runWrapped({"sh", "-c", script, "sh"}, command, cwd);
}

/// Gives a signal its default action in this process, and so in the processes it starts,
/// until destruction.
class ScopedDefaultAction {
 public:
  explicit ScopedDefaultAction(int signal) : signal_(signal) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_, &action, &old_);
  }
  ~ScopedDefaultAction() { sigaction(signal_, &old_, nullptr); }
  ScopedDefaultAction(const ScopedDefaultAction&) = delete;
  ScopedDefaultAction& operator=(const ScopedDefaultAction&) = delete;

 private:
  int signal_;
  struct sigaction old_;
};

// SIGINT and SIGTERM end the process through the JVM, which runs the shutdown hooks.
TEST(LikeJavaTest, SignalsEndTheProcessThroughTheJvm) {
  // A test run started in the background of a script has SIGINT ignored, and the JVM leaves
  // an ignored SIGINT ignored.
  ScopedDefaultAction defaultInt(SIGINT);
  struct Case {
    const char* signal;
    int status;  // 128 + the signal's number, as the JVM exits
  } cases[] = {{"INT", 130}, {"TERM", 143}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    Bundle bundle;
    makeVmApp(bundle, "AwaitSignal");
    e2e::TempDir javaDir;
    const RunResult kelvo = runUntilSignal(kelvoCommand(bundle, {}), c.signal, bundle.dir());
    E2E_EXPECT_RUN(kelvo, c.status, "", "");
    EXPECT_EQ(readFile(bundle.path("out.txt")), "ready\nhook ran\n");
    const RunResult java = runUntilSignal(
        javaCommand(javaArgs({}, bundle.path("app.jar"), "AwaitSignal")), c.signal, javaDir.dir());
    E2E_EXPECT_RUN(java, c.status, "", "");
    EXPECT_EQ(readFile(javaDir.path("out.txt")), "ready\nhook ran\n");
  }
}

/// The KiB that NativeChurn reported as its resident set, or -1 when it printed no figure.
long residentKiB(const RunResult& r) {
  if (r.status != 0 || r.out.compare(0, 4, "rss ") != 0) return -1;
  return std::stol(r.out.substr(4));
}

// The native memory that a program frees on several threads is given back as under java, with
// a class path of 10,000 entries: the launcher leaves the allocator's settings as they are. The
// figures vary from run to run, so the lower of two runs each is compared, with room to spare.
TEST(LikeJavaTest, NativeMemoryFreedOnThreads) {
  Bundle bundle;
  bundle.copyFixture("fixtures.jar", "app.jar");
  bundle.linkJvm();
  std::vector<std::string> classPath = {"app.jar"};
  for (int i = 1; i < 10000; ++i) {
    char entry[40];
    snprintf(entry, sizeof entry, "lib/dependency-%06d.jar", i);
    classPath.push_back(entry);
  }
  bundle.writeConfig("{\"classPath\": " + e2e::jsonArray(classPath) +
                     ", \"mainClass\": \"NativeChurn\"}");
  // The class path is too long for one argument of the java command: it goes in a file.
  std::string list;
  for (const std::string& entry : classPath) list += (list.empty() ? "" : ":") + entry;
  bundle.write("java-cp.txt", "-classpath " + list + "\n");
  long kelvo = -1;
  long java = -1;
  // The smallest of three runs each: on a busy machine the threads' timing moves a run's figure.
  for (int run = 0; run < 3; ++run) {
    const RunResult fromKelvo = bundle.run({});
    const RunResult fromJava = e2e::runProcess(javaCommand({"@java-cp.txt", "NativeChurn"}),
                                               bundle.dir(), e2e::launchTimeout());
    ASSERT_GT(residentKiB(fromKelvo), 0) << fromKelvo;
    ASSERT_GT(residentKiB(fromJava), 0) << fromJava;
    kelvo = kelvo < 0 ? residentKiB(fromKelvo) : std::min(kelvo, residentKiB(fromKelvo));
    java = java < 0 ? residentKiB(fromJava) : std::min(java, residentKiB(fromJava));
  }
  RecordProperty("kelvo RSS KiB", std::to_string(kelvo));
  RecordProperty("java RSS KiB", std::to_string(java));
  // Raised heap thresholds kept about 2.5 times java's figure resident; without them a run on a
  // loaded machine came to 1.7 times.
  EXPECT_LE(kelvo, java * 2) << "KiB";
}

}  // namespace
