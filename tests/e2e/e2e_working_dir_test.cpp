// Where the program runs ("workingDirectory": the bundle's directory or the caller's, and --cwd),
// $APPDIR in the JVM options, and the default arguments of "arguments". The program is started
// as a command-line tool is: through a symbolic link on PATH, from a directory of the user's, and
// compared with java -cp run from the same directory.

#include <stdlib.h>

#include "e2e_support.h"

namespace {

using e2e::Bundle;
using e2e::lines;
using e2e::probeOutput;
using e2e::ProbeView;
using e2e::RunResult;

namespace fs = e2e::fs;

/// A tool installed as users install one: the bundle in top/bundle, a symbolic link to its
/// launcher in top/bin, and the user's directory top/work. The bundle and the user's directory
/// each hold an input.txt of their own; the user's also holds a config.json, a class-path argument
/// file and a JVM library (a stand-in) of the same relative names as the bundle's, which the
/// launcher must never take.
class Tool {
 public:
  /// The bundle runs mainClass from lib/first.jar (the sample application) and lib/app.jar (the
  /// fixtures), the second listed in the argument file lib/cp.txt, with workingDirectory given
  /// as member (a JSON member, or nothing).
  explicit Tool(const std::string& member, const std::string& mainClass = "UserDir")
      : bundle_("tool", "bundle"), top_(fs::path(bundle_.dir()).parent_path().string()) {
    bundle_.copyFixture("Quelbrook.jar", "lib/first.jar");
    bundle_.copyFixture("fixtures.jar", "lib/app.jar");
    bundle_.write("lib/cp.txt", "-classpath lib/app.jar\n");
    bundle_.write("input.txt", "the bundle's input");
    bundle_.linkJvm();
    bundle_.writeConfig(R"({"classPath": ["lib/first.jar", "lib/cp.txt"], "mainClass": ")" +
                        mainClass + "\"" + (member.empty() ? "" : ", " + member) + "}");
    fs::create_directories(top_ + "/bin");
    fs::create_symlink(bundle_.exe(), top_ + "/bin/tool");
    e2e::writeFile(work("input.txt"), "the user's input");
    e2e::writeFile(work("config.json"), R"({"classPath": ["planted.jar"], "mainClass": "P"})");
    // Were this list read, the program would start from the user's copy of the fixtures.
    e2e::writeFile(work("lib/cp.txt"), "-classpath " + work("lib/app.jar") + "\n");
    fs::copy_file(e2e::settings().classes + "/fixtures.jar", work("lib/app.jar"));
    fs::create_directories(work("jre/lib/amd64/server"));
    fs::create_symlink(e2e::standinPath("defaults_refused"), work(e2e::kJvmPath));
  }

  const Bundle& bundle() const { return bundle_; }
  /// The path of rel in the user's directory (the directory itself for an empty rel).
  std::string work(const std::string& rel = "") const {
    return top_ + "/work" + (rel.empty() ? "" : "/" + rel);
  }

  /// Runs "tool" with args from the user's directory, found through PATH as a shell finds it
  /// (under the emulator, which needs the file, through the link itself), after the bash
  /// commands setup.
  RunResult run(const std::vector<std::string>& args, const std::string& setup = "") const {
    const std::string link = top_ + "/bin/tool";
    test_support::ProcessOptions options;
    options.cwd = work();
    options.timeoutSeconds = e2e::launchTimeout();
    std::vector<std::string> argv = {"bash", "-c", setup + "exec \"$@\"", "bash"};
    if (!e2e::settings().emulator.empty()) {
      const std::vector<std::string> command = e2e::emulated(link, args);
      argv.insert(argv.end(), command.begin(), command.end());
      return test_support::runProcess(argv, options);
    }
    const char* path = getenv("PATH");
    options.environment = {"PATH=" + top_ + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")};
    argv.push_back("tool");
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::runProcess(argv, options);
  }

  /// Runs java -cp with the bundle's class path (the entries given relative to the bundle, or
  /// made absolute) and args from dir.
  RunResult java(const std::string& dir, bool absolute, const std::vector<std::string>& args,
                 const std::string& mainClass = "UserDir") const {
    const std::string prefix = absolute ? bundle_.dir() + "/" : "";
    std::vector<std::string> javaArgs = {"-cp", prefix + "lib/first.jar:" + prefix + "lib/app.jar",
                                         mainClass};
    javaArgs.insert(javaArgs.end(), args.begin(), args.end());
    return e2e::runProcess(e2e::javaCommand(javaArgs), dir, e2e::launchTimeout());
  }

 private:
  Bundle bundle_;
  std::string top_;
};

/// UserDir's output for dir and its input file.
std::string userDirOutput(const std::string& dir, const std::string& input) {
  return "user.dir [" + dir + "]\nfile input.txt [" + input + "]\n";
}

TEST(WorkingDirectoryTest, BundleOrCallerAsJavaRunsThere) {
  struct Case {
    const char* name;
    std::string member;
    std::vector<std::string> args;
    bool inBundle;  // the program runs in the bundle's directory
  } cases[] = {
      {"member absent", "", {"input.txt"}, true},
      {"bundle", R"("workingDirectory": "bundle")", {"input.txt"}, true},
      {"caller", R"("workingDirectory": "caller")", {"input.txt"}, false},
      {"caller in option mode",
       R"("workingDirectory": "caller")",
       {"-c", "--", "input.txt"},
       false},
      {"bundle with --cwd=DIR",
       R"("workingDirectory": "bundle")",
       {"-c", "--cwd=<bundle>", "--", "input.txt"},
       true},
      {"caller with --cwd=DIR",
       R"("workingDirectory": "caller")",
       {"-c", "--cwd=<bundle>", "--", "input.txt"},
       true},
      {"caller with a relative --cwd=DIR",
       R"("workingDirectory": "caller")",
       {"-c", "--cwd=../bundle", "--", "input.txt"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tool tool(c.member);
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
      args.push_back(arg == "--cwd=<bundle>" ? "--cwd=" + tool.bundle().dir() : arg);
    const RunResult kelvo = tool.run(args);
    const std::string dir = c.inBundle ? tool.bundle().dir() : tool.work();
    const RunResult java = tool.java(dir, !c.inBundle, {"input.txt"});
    EXPECT_EQ(java.out, userDirOutput(dir, c.inBundle ? "the bundle's input" : "the user's input"));
    E2E_EXPECT_RUN(kelvo, 0, java.out, "");
  }
}

// In the caller's directory the class path is handed to the JVM with the bundle's directory in
// front of each relative entry, those of argument files included; absolute entries stay as they
// are, and an empty entry, which the JVM would take as its current directory, is the bundle's.
TEST(WorkingDirectoryTest, CallerModeClassPathIsTheBundles) {
  Tool tool(R"("workingDirectory": "caller")");
  const std::string bundle = tool.bundle().dir();
  tool.bundle().write("lib/more.txt", "-classpath lib/app.jar::" + bundle + "/lib/abs.jar\n");
  tool.bundle().writeConfig(
      R"({"classPath": ["lib/first.jar", "lib/more.txt", "", "/no/such.jar", "./x.jar"],
          "mainClass": "Probe", "workingDirectory": "caller"})");
  ProbeView view;
  view.args = {"a"};
  view.classPath = bundle + "/lib/first.jar:" + bundle + "/lib/app.jar:" + bundle + ":" + bundle +
                   "/lib/abs.jar:" + bundle + ":/no/such.jar:" + bundle + "/./x.jar";
  view.userDir = tool.work();
  E2E_EXPECT_RUN(tool.run({"a"}), 0, probeOutput(view), "");
}

// "classPathDescriptor": the JVM is created with the class path through the bundle's directory
// held open at descriptor 1000, and the program sees it below the bundle's directory, where a
// child java finds it too. A descriptor 1000 that the launcher inherits is left alone: the class
// path is then below the bundle's directory from the start. In the bundle's directory the member
// changes nothing.
TEST(WorkingDirectoryTest, ClassPathDescriptor) {
  const std::string exports = "--add-exports=java.base/jdk.internal.misc=ALL-UNNAMED";
  const std::string members = "\"vmArgs\": [\"" + exports + "\"], \"classPathDescriptor\": true";
  struct Case {
    const char* name;
    std::string workingDirectory;
    std::string setup;
    bool throughDescriptor;
  } cases[] = {
      {"caller", "caller", "", true},
      {"caller, descriptor 1000 inherited", "caller", "exec 1000</dev/null; ", false},
      {"bundle", "bundle", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tool tool("\"workingDirectory\": \"" + c.workingDirectory + "\", " + members, "ClassPathProbe");
    const std::string bundle = tool.bundle().dir();
    const bool caller = c.workingDirectory == "caller";
    const std::string prefix = caller ? bundle + "/" : "";
    const std::string plain = prefix + "lib/first.jar:" + prefix + "lib/app.jar";
    const std::string created =
        c.throughDescriptor ? "/proc/self/fd/1000/lib/first.jar:/proc/self/fd/1000/lib/app.jar"
                            : plain;
    std::vector<std::string> out = {caller ? "Keeping working directory " + tool.work() + " ..."
                                           : "Changing working directory to " + bundle + " ...",
                                    "Loading JVM runtime library ..."};
    if (c.throughDescriptor) {
      out.push_back("Passing class path through /proc/self/fd/1000 ...");
    } else if (caller) {
      out.push_back("Passing class path below " + bundle + ": descriptor 1000 not available ...");
    }
    out.insert(out.end(), {"Passing VM options ...", "  # " + exports, "Creating Java VM ..."});
    if (c.throughDescriptor) out.push_back("Setting java.class.path ...");
    out.insert(out.end(), {"Passing command line arguments ...", "Loading main class ...",
                           "Invoking static ClassPathProbe.main() function ...",
                           "created with [" + created + "]", "class.path [" + plain + "]",
                           "Destroyed Java VM ..."});
    E2E_EXPECT_RUN(tool.run({"-c", "-v"}, c.setup), 0, lines(out), "");
  }
}

// The java.class.path that a caller-mode program gets through the descriptor is one that a
// child java, which inherits no descriptor, can use.
TEST(WorkingDirectoryTest, ClassPathDescriptorServesAChildJava) {
  Tool tool(
      "\"workingDirectory\": \"caller\", \"classPathDescriptor\": true, "
      "\"vmArgs\": [\"--add-exports=java.base/jdk.internal.misc=ALL-UNNAMED\"]",
      "ClassPathProbe");
  const std::string bundle = tool.bundle().dir();
  const std::string plain = bundle + "/lib/first.jar:" + bundle + "/lib/app.jar";
  E2E_EXPECT_RUN(tool.run({"spawn"}), 0,
                 lines({"created with [/proc/self/fd/1000/lib/first.jar:/proc/self/fd/1000/lib/"
                        "app.jar]",
                        "class.path [" + plain + "]", "child ran", "child status 0"}),
                 "");
}

// A ':' in the bundle's directory would split the class path given below it (a tail such as
// "b/app.jar" would be looked up in the caller's directory) and a path list that names it by
// $APPDIR: such a launch stops. Where it stands in no list, the launch goes on.
TEST(WorkingDirectoryTest, SeparatorInTheBundlesDirectory) {
  struct Case {
    const char* name;
    std::string members;
    std::string err;  // "<bundle>" stands for the bundle's directory; empty: Probe runs
  } cases[] = {
      {"caller", R"("workingDirectory": "caller")",
       "Error: the bundle's directory contains ':', the class path separator: <bundle>\n"},
      {"caller through the descriptor",
       R"("workingDirectory": "caller", "classPathDescriptor": true)",
       "Error: the bundle's directory contains ':', the class path separator: <bundle>\n"},
      {"a path list by $APPDIR", R"("vmArgs": ["-Djava.library.path=/x:$APPDIR/lib"])",
       "Error: the bundle's directory contains ':', the path separator of the option: "
       "-Djava.library.path=/x:$APPDIR/lib\n"},
      {"bundle", R"("vmArgs": ["-Dkelvo.dir=$APPDIR"])", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle("kelvo", "lon:b");
    e2e::makeApp(bundle);
    bundle.writeConfig(R"({"classPath": ["app.jar"], "mainClass": "Probe", )" + c.members + "}");
    std::string err = c.err;
    const size_t at = err.find("<bundle>");
    if (at != std::string::npos) err.replace(at, 8, bundle.dir());
    if (!err.empty()) {
      E2E_EXPECT_RUN(bundle.run({}), 1, "", err);
      continue;
    }
    ProbeView view;
    view.userDir = bundle.dir();
    view.properties = {{"kelvo.dir", bundle.dir()}};
    view.inputs = {"-Dkelvo.dir=" + bundle.dir()};
    E2E_EXPECT_RUN(bundle.run({}), 0, probeOutput(view), "");
  }
}

TEST(WorkingDirectoryTest, VerboseSaysWhereTheProgramRuns) {
  struct Case {
    const char* name;
    std::string member;
    std::vector<std::string> args;
    std::vector<std::string> before;  // "<bundle>", "<work>" stand for the directories
    bool inBundle;
  } cases[] = {
      {"bundle",
       R"("workingDirectory": "bundle")",
       {"-c", "-v", "--", "input.txt"},
       {"Changing working directory to <bundle> ..."},
       true},
      {"caller",
       R"("workingDirectory": "caller")",
       {"-c", "-v", "--", "input.txt"},
       {"Keeping working directory <work> ..."},
       false},
      {"caller with --cwd=DIR",
       R"("workingDirectory": "caller")",
       {"-c", "-v", "--cwd=<bundle>", "--", "input.txt"},
       {"Using working directory <bundle> ...", "Changing working directory to <bundle> ..."},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tool tool(c.member);
    auto expand = [&](std::string text) {
      for (const auto& [from, to] :
           {std::pair<std::string, std::string>{"<bundle>", tool.bundle().dir()},
            {"<work>", tool.work()}}) {
        const size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
      }
      return text;
    };
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(expand(arg));
    std::vector<std::string> out;
    for (const std::string& line : c.before) out.push_back(expand(line));
    out.insert(out.end(),
               {"Loading JVM runtime library ...", "Passing VM options ...", "Creating Java VM ...",
                "Passing command line arguments ...", "  # input.txt", "Loading main class ...",
                "Invoking static UserDir.main() function ..."});
    const std::string dir = c.inBundle ? tool.bundle().dir() : tool.work();
    E2E_EXPECT_RUN(tool.run(args), 0,
                   lines(out) +
                       userDirOutput(dir, c.inBundle ? "the bundle's input" : "the user's input") +
                       "Destroyed Java VM ...\n",
                   "");
  }
}

// What the bundle needs is not found in the caller's directory either when it is missing.
TEST(WorkingDirectoryTest, CallerModeReadsNothingOfTheCallers) {
  struct Case {
    const char* name;
    std::string remove;  // removed from the bundle
    std::vector<std::string> args;
    int status;
    std::string err;  // "<bundle>" stands for the bundle's directory
  } cases[] = {
      {"JVM library",
       e2e::kJvmPath,
       {},
       1,
       "<bundle>/jre/lib/amd64/server/libjvm.so: cannot open shared object file: No such file or "
       "directory\nError: failed to load VM runtime library!\n"},
      {"argument file",
       "lib/cp.txt",
       {},
       1,
       "Warning: failed to read class path file lib/cp.txt\n"
       "Error: failed to find main class UserDir\n"},
      {"configuration",
       "config.json",
       {},
       1,
       "config.json: No such file or directory\nError: failed to load configuration: "
       "config.json\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tool tool(R"("workingDirectory": "caller")");
    if (c.remove == "config.json") {
      fs::rename(tool.bundle().path("config.json"), tool.bundle().path("other.json"));
      // The user's config.json is a caller-mode one that would start the program.
      e2e::writeFile(tool.work("config.json"),
                     R"({"classPath": [], "mainClass": "P", "workingDirectory": "caller"})");
    } else {
      fs::remove(tool.bundle().path(c.remove));
    }
    std::string err = c.err;
    const size_t at = err.find("<bundle>");
    if (at != std::string::npos) err.replace(at, 8, tool.bundle().dir());
    E2E_EXPECT_RUN(tool.run(c.args), c.status, "", err);
  }
}

TEST(WorkingDirectoryTest, BadValues) {
  const std::string err = "Error: 'workingDirectory' must be \"bundle\" or \"caller\" in config!\n";
  for (const char* value : {R"("Caller")", R"("")", R"("caller ")", R"("/tmp")", "1", "null",
                            "true", "[\"caller\"]", "{}"}) {
    SCOPED_TRACE(value);
    Bundle bundle;
    bundle.writeConfig(std::string(R"({"classPath": [], "mainClass": "M", "workingDirectory": )") +
                       value + "}");
    E2E_EXPECT_RUN(bundle.run({}), 1, "", err);
  }
}

/// What the create_fails stand-in prints for the JVM options given (the class path first and
/// sun.java.command last are added), on a thread of its default stack.
std::string standinRun(const std::string& classPath, const std::vector<std::string>& options,
                       const std::string& command) {
  std::string out =
      "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010008 nOptions 0 ignoreUnrecognized 1\n"
      "standin: options null\n"
      "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010001 gives javaStackSize 1572864\n"
      "standin: JNI_CreateJavaVM version 0x00010008 nOptions " +
      std::to_string(options.size() + 2) + " ignoreUnrecognized 1\n";
  std::vector<std::string> all = {"-Djava.class.path=" + classPath};
  all.insert(all.end(), options.begin(), options.end());
  all.push_back("-Dsun.java.command=" + command);
  for (size_t i = 0; i < all.size(); ++i)
    out += "standin: option " + std::to_string(i) + " [" + all[i] + "]\n";
  return out + "standin: thread stack 1572864 on a thread of its own\n";
}

// $APPDIR is the bundle's directory as an absolute path, wherever it stands and as often as it
// stands there; an option without it is passed byte for byte.
TEST(AppDirTest, ReplacedInEveryOption) {
  const std::vector<std::string> vmArgs = {"$APPDIR/native",
                                           "-Djava.library.path=$APPDIR/native",
                                           "-Dtwo=$APPDIR:$APPDIR/lib",
                                           "-Dend=$APPDIR",
                                           "-Dglued=$APPDIRx",
                                           "-Ddouble=$$APPDIR",
                                           "-Dbraced=${APPDIR}",
                                           "-Dcase=$appdir $APP DIR",
                                           "-Dplain=a b"};
  const auto expanded = [](const std::string& dir) {
    return std::vector<std::string>{"" + dir + "/native",
                                    "-Djava.library.path=" + dir + "/native",
                                    "-Dtwo=" + dir + ":" + dir + "/lib",
                                    "-Dend=" + dir,
                                    "-Dglued=" + dir + "x",
                                    "-Ddouble=$" + dir,
                                    "-Dbraced=${APPDIR}",
                                    "-Dcase=$appdir $APP DIR",
                                    "-Dplain=a b"};
  };
  for (const char* mode : {"bundle", "caller"}) {
    SCOPED_TRACE(mode);
    Bundle bundle("kelvo", "my app");
    bundle.writeConfig(R"({"classPath": ["a.jar"], "mainClass": "M", "workingDirectory": ")" +
                       std::string(mode) + "\", \"vmArgs\": " + e2e::jsonArray(vmArgs) + "}");
    E2E_LINK_STANDIN(bundle, "create_fails");
    e2e::TempDir elsewhere;
    const bool caller = std::string(mode) == "caller";
    const std::string classPath = caller ? bundle.dir() + "/a.jar" : "a.jar";
    E2E_EXPECT_RUN(bundle.run({"x"}, elsewhere.dir()), 1,
                   standinRun(classPath, expanded(bundle.dir()), "M x"),
                   "Error: failed to create Java VM!\n");
    // -J values as well, in place of vmArgs; a relative --cwd=DIR is the bundle's directory too.
    E2E_EXPECT_RUN(
        bundle.run({"-c", "--cwd=my app", "-J", "-Dj=$APPDIR/j", "-J=$APPDIR", "--", "y"},
                   fs::path(bundle.dir()).parent_path().string()),
        1, standinRun(classPath, {"-Dj=" + bundle.dir() + "/j", bundle.dir()}, "M y"),
        "Error: failed to create Java VM!\n");
  }
}

// With a real JVM, started from another directory: the options name files of the bundle.
TEST(AppDirTest, OptionsFindTheBundlesFiles) {
  Tool tool(R"("workingDirectory": "caller", "vmArgs": ["-Dkelvo.input=$APPDIR/input.txt"])",
            "Probe");
  ProbeView view;
  view.classPath = tool.bundle().dir() + "/lib/first.jar:" + tool.bundle().dir() + "/lib/app.jar";
  view.userDir = tool.work();
  view.properties = {{"kelvo.input", tool.bundle().dir() + "/input.txt"}};
  view.inputs = {"-Dkelvo.input=" + tool.bundle().dir() + "/input.txt"};
  E2E_EXPECT_RUN(tool.run({}), 0, probeOutput(view), "");
}

TEST(DefaultArgumentsTest, UsedWhenTheCommandLineGivesNone) {
  const char* defaults = R"(["one", "two words", "", "-c"])";
  const std::vector<std::string> given = {"one", "two words", "", "-c"};
  struct Case {
    const char* name;
    std::string arguments;  // the member's value
    std::vector<std::string> args;
    std::vector<std::string> javaArgs;
    std::vector<std::string> inputs;
  } cases[] = {
      {"no arguments", defaults, {}, given, {}},
      {"one argument replaces them all", defaults, {"x"}, {"x"}, {}},
      {"an empty argument replaces them", defaults, {""}, {""}, {}},
      {"option mode without arguments",
       defaults,
       {"-c", "-J", "-Dkelvo.a=1"},
       given,
       {"-Dkelvo.a=1"}},
      {"option mode with -- alone", defaults, {"-c", "--"}, given, {}},
      {"option mode with arguments", defaults, {"-c", "--", "y", "z"}, {"y", "z"}, {}},
      {"an empty array", "[]", {}, {}, {}},
      {"escapes resolved", R"(["\u00e9\ud83d\ude00"])", {}, {"\xC3\xA9\xF0\x9F\x98\x80"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    e2e::makeApp(bundle);
    bundle.writeConfig(R"({"classPath": ["app.jar"], "mainClass": "Probe", "arguments": )" +
                       c.arguments + "}");
    ProbeView view;
    view.args = c.javaArgs;
    view.userDir = bundle.dir();
    view.inputs = c.inputs;
    if (!c.inputs.empty()) view.properties = {{"kelvo.a", "1"}};
    E2E_EXPECT_RUN(bundle.run(c.args), 0, probeOutput(view), "");
  }
}

// The default arguments are the program's arguments: -v lists them, and sun.java.command ends
// with them.
TEST(DefaultArgumentsTest, VerboseAndJavaCommand) {
  Bundle bundle;
  bundle.writeConfig(R"({"classPath": ["a.jar"], "mainClass": "M", "arguments": ["d1", "d 2"]})");
  E2E_LINK_STANDIN(bundle, "create_fails");
  E2E_EXPECT_RUN(bundle.run({}), 1, standinRun("a.jar", {}, "M d1 d 2"),
                 "Error: failed to create Java VM!\n");
  Bundle app;
  e2e::makeApp(app);
  app.writeConfig(R"({"classPath": ["app.jar"], "mainClass": "Probe", "arguments": ["d1"]})");
  ProbeView view;
  view.args = {"d1"};
  view.userDir = app.dir();
  E2E_EXPECT_RUN(app.run({"-c", "-v"}), 0,
                 lines({"Changing working directory to " + app.dir() + " ...",
                        "Loading JVM runtime library ...", "Passing VM options ...",
                        "Creating Java VM ...", "Passing command line arguments ...", "  # d1",
                        "Loading main class ...", "Invoking static Probe.main() function ..."}) +
                     probeOutput(view) + "Destroyed Java VM ...\n",
                 "");
}

TEST(DefaultArgumentsTest, BadValues) {
  struct Case {
    const char* value;
    const char* err;
  } cases[] = {
      {R"("x")", "Error: 'arguments' is not an array in config!\n"},
      {"{}", "Error: 'arguments' is not an array in config!\n"},
      {"null", "Error: 'arguments' is not an array in config!\n"},
      {"[1]", "Error: 'arguments' element 0 is not a string in config!\n"},
      {R"(["a", null])", "Error: 'arguments' element 1 is not a string in config!\n"},
      {R"(["a", ["b"]])", "Error: 'arguments' element 1 is not a string in config!\n"},
      {R"(["a\u0000b"])", "Error: 'arguments' element 0 contains a NUL character in config!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bundle bundle;
    bundle.writeConfig(std::string(R"({"classPath": [], "mainClass": "M", "arguments": )") +
                       c.value + "}");
    // Refused whether or not the command line replaces them.
    E2E_EXPECT_RUN(bundle.run({}), 1, "", c.err);
    E2E_EXPECT_RUN(bundle.run({"x"}), 1, "", c.err);
  }
}

}  // namespace
