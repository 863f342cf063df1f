// The configuration file: the sample application, the class path and its argument files, the
// JVM options, and every fault of the file with its message.

#include "e2e_support.h"

namespace {

using e2e::Bundle;
using e2e::lines;
using e2e::probeOutput;
using e2e::ProbeView;

// Several tests share this text: both runs of the sample on a real JVM and three cases of
// OptionsHandedToTheJvm. Their expected lines repeat its class path, main class and vmArgs, so a
// change here has to be carried into each of them.
const char kSampleConfig[] = R"({
  "classPath": [
    "Quelbrook.jar"
  ],
  "mainClass": "net.velmora.launcher.Launcher",
  "vmArgs": [
    "-Xmx768m",
    "-Xss2m",
    "-XX:CompileThreshold=1500"
  ]
}
)";

/// What the create_fails stand-in prints for the options given, the last of which is
/// sun.java.command, on a thread whose stack the options ask for (0: the stand-in's default).
std::string standinOptions(const std::vector<std::string>& options, size_t stackSize = 0) {
  // These two lines do not depend on the options: the launcher first asks for the default
  // arguments with version 0x00010008 and no options set.
  std::string out =
      "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010008 nOptions 0 ignoreUnrecognized 1\n"
      "standin: options null\n";
  // A size of 0 means that no option sets the stack. The launcher then makes a second query, with
  // version 0x00010001, and takes the javaStackSize it returns, so both the extra line and the
  // final size change. With a size given, that query must not appear.
  if (stackSize == 0) {
    out += "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010001 gives javaStackSize 1572864\n";
    stackSize = 1572864;
  }
  // The caller's list is complete, class path and sun.java.command included, so its size is the
  // count itself and the index in the vector is the printed option number.
  out += "standin: JNI_CreateJavaVM version 0x00010008 nOptions " + std::to_string(options.size()) +
         " ignoreUnrecognized 1\n";
  for (size_t i = 0; i < options.size(); ++i)
    out += "standin: option " + std::to_string(i) + " [" + options[i] + "]\n";
  return out + "standin: thread stack " + std::to_string(stackSize) + " on a thread of its own\n";
}

// This runs the sample on a real JVM. The first argument is not -c or --cli, so "--demo" passes
// through to the program. The three vmArgs must come back as input options in file order, and the
// class path is seen through its property, not as an input.
TEST(ConfigTest, SampleApplication) {
  Bundle bundle;
  bundle.copyFixture("Quelbrook.jar", "Quelbrook.jar");
  bundle.linkJvm();
  bundle.writeConfig(kSampleConfig);
  E2E_EXPECT_RUN(bundle.run({"--demo"}), 0,
                 lines({"Quelbrook started", "class.path [Quelbrook.jar]", "input [-Xmx768m]",
                        "input [-Xss2m]", "input [-XX:CompileThreshold=1500]", "arg [--demo]"}),
                 "");
}

// One -J displaces all three vmArgs of the file, so -Xss2m and the CompileThreshold option must be
// missing from the inputs. The class path and main class still come from the file, and no arg line
// is expected because nothing follows the option's value.
TEST(ConfigTest, JOptionsReplaceTheFileVmArgs) {
  Bundle bundle;
  bundle.copyFixture("Quelbrook.jar", "Quelbrook.jar");
  bundle.linkJvm();
  bundle.writeConfig(kSampleConfig);
  E2E_EXPECT_RUN(bundle.run({"-c", "-J", "-Xmx1g"}), 0,
                 lines({"Quelbrook started", "class.path [Quelbrook.jar]", "input [-Xmx1g]"}), "");
}

// The options as the JVM receives them, seen through the stand-in that prints its record.
TEST(ConfigTest, OptionsHandedToTheJvm) {
  // The options hold everything the JVM must receive, in order: class path first, then either the
  // file's vmArgs or the -J values, then sun.java.command. A stackSize is given only where that
  // list holds an -Xss; 2 << 20 is 2097152 bytes, the 2m of -Xss2m. A vmArgs member that is not an
  // array counts as none. With -J the elements of vmArgs are not even checked, so [1, null] is
  // accepted.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string config;
    std::vector<std::string> options;
    size_t stackSize = 0;
  } cases[] = {
      {"sample",
       {},
       kSampleConfig,
       {"-Djava.class.path=Quelbrook.jar", "-Xmx768m", "-Xss2m", "-XX:CompileThreshold=1500",
        "-Dsun.java.command=net.velmora.launcher.Launcher"},
       2 << 20},
      {"sample with -J",
       {"-c", "-J", "-Xmx1g"},
       kSampleConfig,
       {"-Djava.class.path=Quelbrook.jar", "-Xmx1g",
        "-Dsun.java.command=net.velmora.launcher.Launcher"}},
      {"two -J in order",
       {"-c", "-J=-Da=1", "-J", "-Db=2"},
       kSampleConfig,
       {"-Djava.class.path=Quelbrook.jar", "-Da=1", "-Db=2",
        "-Dsun.java.command=net.velmora.launcher.Launcher"}},
      {"entries joined with ':'",
       {},
       R"({"classPath": ["a.jar", "lib/b.jar"], "mainClass": "M"})",
       {"-Djava.class.path=a.jar:lib/b.jar", "-Dsun.java.command=M"}},
      {"empty class path",
       {},
       R"({"classPath": [], "mainClass": "M"})",
       {"-Djava.class.path=", "-Dsun.java.command=M"}},
      {"empty entries kept",
       {},
       R"({"classPath": ["", "a.jar", ""], "mainClass": "M"})",
       {"-Djava.class.path=:a.jar:", "-Dsun.java.command=M"}},
      {"empty vmArgs",
       {},
       R"({"classPath": ["a.jar"], "mainClass": "M", "vmArgs": []})",
       {"-Djava.class.path=a.jar", "-Dsun.java.command=M"}},
      {"vmArgs not an array",
       {},
       R"({"classPath": ["a.jar"], "mainClass": "M", "vmArgs": "-Xss2m"})",
       {"-Djava.class.path=a.jar", "-Dsun.java.command=M"}},
      {"vmArgs object",
       {},
       R"({"classPath": ["a.jar"], "mainClass": "M", "vmArgs": {"a": "-X"}})",
       {"-Djava.class.path=a.jar", "-Dsun.java.command=M"}},
      {"duplicates kept",
       {},
       R"({"classPath": ["a.jar", "a.jar"], "mainClass": "M",
          "vmArgs": ["-Xss2m", "-Xss2m"]})",
       {"-Djava.class.path=a.jar:a.jar", "-Xss2m", "-Xss2m", "-Dsun.java.command=M"},
       2 << 20},
      {"escapes resolved to UTF-8",
       {},
       R"({"classPath": ["d\u00e9j\u00e0.jar"], "mainClass": "M",
          "vmArgs": ["-Dq=\"x\"", "-Dt=a\tb", "-De=\ud83d\ude00", "-Ds=a\/b\\c"]})",
       {"-Djava.class.path=d\xC3\xA9j\xC3\xA0.jar", "-Dq=\"x\"", "-Dt=a\tb", "-De=\xF0\x9F\x98\x80",
        "-Ds=a/b\\c", "-Dsun.java.command=M"}},
      {"raw UTF-8 kept",
       {},
       "{\"classPath\": [\"\xE2\x82\xAC.jar\"], \"mainClass\": \"M\"}",
       {"-Djava.class.path=\xE2\x82\xAC.jar", "-Dsun.java.command=M"}},
      {"-J with vmArgs that are no strings",
       {"-c", "-J", "-Xss2m"},
       R"({"classPath": ["a.jar"], "mainClass": "M", "vmArgs": [1, null]})",
       {"-Djava.class.path=a.jar", "-Xss2m", "-Dsun.java.command=M"},
       2 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    bundle.writeConfig(c.config);
    E2E_LINK_STANDIN(bundle, "create_fails");
    E2E_EXPECT_RUN(bundle.run(c.args), 1, standinOptions(c.options, c.stackSize),
                   "Error: failed to create Java VM!\n");
  }
}

// An entry ending in lower-case ".txt" is read as an argument file, and the list found in it takes
// that entry's place in the class path. Other entries are kept as written, LIBS.TXT included. The
// replacement is not repeated: more.txt named inside libs.txt stays a plain entry. Names shorter
// than the suffix, such as "txt" and ".tx", check that the suffix test copes with them.
TEST(ConfigTest, ClassPathForms) {
  struct File {
    std::string name;
    std::string content;
  };
  // Every expected class path must contain app.jar, because Probe is loaded from it. The other
  // jars need not exist, as the JVM skips class path entries it cannot find. Paths inside a list
  // are kept relative to the working directory: lists/libs.txt names app.jar, not lists/app.jar.
  struct Case {
    const char* name;
    std::string classPath;  // the JSON array
    std::vector<File> files;
    std::string expected;  // java.class.path as the JVM has it
  } cases[] = {
      {"argument file",
       R"(["app.jar", "libs.txt"])",
       {{"libs.txt", "-cp x -classpath a.jar::b.jar: -classpath c.jar"}},
       "app.jar:a.jar::b.jar"},
      {"leading ':'",
       R"(["app.jar", "libs.txt"])",
       {{"libs.txt", "-classpath :a.jar\n"}},
       "app.jar::a.jar"},
      {"single ':'", R"(["app.jar", "libs.txt"])", {{"libs.txt", "-classpath :"}}, "app.jar:"},
      {"no marker", R"(["app.jar", "libs.txt"])", {{"libs.txt", "-cp a.jar b.jar\n"}}, "app.jar"},
      {"empty argument file", R"(["app.jar", "libs.txt"])", {{"libs.txt", ""}}, "app.jar"},
      {"marker as last token",
       R"(["app.jar", "libs.txt"])",
       {{"libs.txt", "a.jar -classpath\n"}},
       "app.jar"},
      {"marker with a suffix",
       R"(["app.jar", "libs.txt"])",
       {{"libs.txt", "-classpathX a.jar"}},
       "app.jar:a.jar"},
      {"blanks, tabs and line ends",
       R"(["app.jar", "libs.txt"])",
       {{"libs.txt", "\n\t -classpath\n\n\t a.jar:lib/b.jar\t\r\n"}},
       "app.jar:a.jar:lib/b.jar"},
      {"argument file first",
       R"(["libs.txt", "z.jar"])",
       {{"libs.txt", "-classpath app.jar:y.jar"}},
       "app.jar:y.jar:z.jar"},
      {"two argument files",
       R"(["one.txt", "app.jar", "two.txt"])",
       {{"one.txt", "-classpath a.jar"}, {"two.txt", "-classpath b.jar:c.jar"}},
       "a.jar:app.jar:b.jar:c.jar"},
      {"upper-case extension is an entry",
       R"(["app.jar", "LIBS.TXT"])",
       {{"LIBS.TXT", "-classpath never.jar"}},
       "app.jar:LIBS.TXT"},
      {".txt inside an argument file is an entry",
       R"(["app.jar", "libs.txt"])",
       {{"libs.txt", "-classpath more.txt:a.jar"}, {"more.txt", "-classpath never.jar"}},
       "app.jar:more.txt:a.jar"},
      {"entries not relative to the argument file",
       R"(["lists/libs.txt"])",
       {{"lists/libs.txt", "-classpath app.jar:lib/x.jar"}},
       "app.jar:lib/x.jar"},
      {"short entries",
       R"(["app.jar", "abc", "txt", ".tx", "a.tx"])",
       {},
       "app.jar:abc:txt:.tx:a.tx"},
      {"empty entry", R"(["app.jar", ""])", {}, "app.jar:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    e2e::makeApp(bundle);
    // The class path is spliced in as raw JSON, so a case has to supply the brackets and quotes
    // itself. With no vmArgs in the file, the view's inputs stay empty.
    bundle.writeConfig("{\"classPath\": " + c.classPath + ", \"mainClass\": \"Probe\"}");
    for (const File& file : c.files) bundle.write(file.name, file.content);
    ProbeView view;
    // Lists are joined with ':' without tidying up: app.jar followed by a list that starts with a
    // colon, ":a.jar", gives "app.jar::a.jar". The empty entry is kept.
    view.classPath = c.expected;
    view.userDir = bundle.dir();
    E2E_EXPECT_RUN(bundle.run({}), 0, probeOutput(view), "");
  }
}

// The JVM receives java.class.path twice, first the launcher's "first.jar" and later the one from
// vmArgs, and the later definition wins. The run proves this twice over: Probe is loaded from
// app.jar, which only the second value names, and the property it prints is that second value.
TEST(ConfigTest, VmArgsClassPathComesAfterTheLaunchers) {
  Bundle bundle;
  e2e::makeApp(bundle);
  bundle.writeConfig(R"({"classPath": ["first.jar"], "mainClass": "Probe",
      "vmArgs": ["-Djava.class.path=app.jar:second.jar", "-Dkelvo.a=1"]})");
  ProbeView view;
  view.classPath = "app.jar:second.jar";
  view.userDir = bundle.dir();
  view.properties = {{"kelvo.a", "1"}};
  // The -Djava.class.path element is left out on purpose: although it stands in vmArgs, the JVM
  // does not list it among the input options that Probe prints.
  view.inputs = {"-Dkelvo.a=1"};
  E2E_EXPECT_RUN(bundle.run({}), 0, probeOutput(view), "");
}

// The JVM is given each vmArgs element as one option, and the class path as written: what only
// the java command's own command line understands does nothing here, the "--opt=value" forms do.
TEST(ConfigTest, FormsOnlyTheJavaCommandUnderstands) {
  // This is the output when an option had no effect: java.lang stays closed to the program and no
  // module path is set. Three cases share it, each with a form that the JVM itself does not act
  // on.
  const std::string opensNothing = "java.lang open: false\nmodule.path [null]\n";
  struct Case {
    const char* name;
    std::string classPath;
    std::string vmArgs;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"--add-opens=", R"(["app.jar"])", R"(["--add-opens=java.base/java.lang=ALL-UNNAMED"])", 0,
       "java.lang open: true\nmodule.path [null]\n", ""},
      {"--add-opens in two words", R"(["app.jar"])",
       R"(["--add-opens", "java.base/java.lang=ALL-UNNAMED"])", 0, opensNothing, ""},
      {"--module-path=", R"(["app.jar"])", R"(["--module-path=mods"])", 0,
       "java.lang open: false\nmodule.path [mods]\n", ""},
      {"--module-path in two words", R"(["app.jar"])", R"(["--module-path", "mods"])", 0,
       opensNothing, ""},
      {"@argfile", R"(["app.jar"])", R"(["@opts.txt"])", 0, opensNothing, ""},
      {"class path wildcard", R"(["lib/*"])", "[]", 1, "",
       "Error: failed to find main class Opens\n"},
  };
  // Each case uses a bundle prepared so that the form would have a visible effect if something did
  // interpret it. Without that, the cases expecting no effect would pass for the wrong reason.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    e2e::makeApp(bundle, "Opens");
    bundle.copyFixture("fixtures.jar", "lib/app.jar");
    e2e::fs::create_directory(bundle.path("mods"));
    // If "@opts.txt" were read as an argument file, this option would open java.lang and the
    // output would say true.
    bundle.write("opts.txt", "--add-opens=java.base/java.lang=ALL-UNNAMED\n");
    bundle.writeConfig("{\"classPath\": " + c.classPath +
                       ", \"mainClass\": \"Opens\", \"vmArgs\": " + c.vmArgs + "}");
    E2E_EXPECT_RUN(bundle.run({}), c.status, c.out, c.err);
  }
}

// A class-path argument file that cannot be read is reported, and the launch goes on without it.
TEST(ConfigTest, UnreadableArgumentFile) {
  // A directory and a missing file fail at different points, since a directory may open and then
  // fail on reading. Both must end in the same single warning.
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "a directory" : "missing");
    Bundle bundle;
    e2e::makeApp(bundle);
    bundle.writeConfig(R"({"classPath": ["app.jar", "libs.txt", "b.jar"], "mainClass": "Probe"})");
    if (directory) e2e::fs::create_directory(bundle.path("libs.txt"));
    ProbeView view;
    // The failed file leaves no trace in the class path, not even an empty entry: the result is
    // "app.jar:b.jar" and not "app.jar::b.jar". An empty entry would mean the current directory to
    // the JVM.
    view.classPath = "app.jar:b.jar";
    view.userDir = bundle.dir();
    E2E_EXPECT_RUN(bundle.run({}), 0, probeOutput(view),
                   "Warning: failed to read class path file libs.txt\n");
  }
}

TEST(ConfigTest, AcceptedFiles) {
  struct Case {
    const char* name;
    std::string config;
  } cases[] = {
      {"other members ignored",
       R"({"name": "x", "classPath": ["app.jar"], "extra": {"classPath": 1, "mainClass": []},
           "mainClass": "Probe", "tail": [1, 2.5, null, true]})"},
      {"trailing commas", R"({"classPath": ["app.jar",], "mainClass": "Probe", "vmArgs": [],})"},
      {"members in any order", R"({"vmArgs": [], "mainClass": "Probe", "classPath": ["app.jar"]})"},
      {"escaped main class", R"({"classPath": ["app.jar"], "mainClass": "\u0050ro\u0062e"})"},
      {"text after a NUL byte",
       std::string(R"({"classPath": ["app.jar"], "mainClass": "Probe"})") + '\0' + "{ garbage"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       R"({"classPath": ["app.jar"], "mainClass": "Probe"})"},
      {"no final newline, white space around",
       " \n\t{\"classPath\":[\"app.jar\"],\"mainClass\":\"Probe\"}\r\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    e2e::makeApp(bundle);
    bundle.writeConfig(c.config);
    ProbeView view;
    view.userDir = bundle.dir();
    E2E_EXPECT_RUN(bundle.run({}), 0, probeOutput(view), "");
  }
}

// A file that cannot be read or parsed gives two lines: the reason, with a position if the text
// was at fault, and then loadError. A file that parses but has the wrong content gives a single
// line. The parser itself refuses a scalar root, while a root array parses and is refused
// afterwards with notObject.
TEST(ConfigTest, FaultsOfTheFile) {
  const std::string loadError = "Error: failed to load configuration: config.json\n";
  const std::string noMainClass = "Error: no 'mainClass' element found in config!\n";
  const std::string noClassPath = "Error: no 'classPath' array found in config!\n";
  const std::string notObject = "Error: config root must be a JSON object: config.json\n";
  const std::string scalarRoot = "config.json:1:1: document root must be object or array\n";
  // Positions count from 1. The unterminated text is 47 characters long, so the missing part is
  // reported at column 48; with the closing brace at 48 and a blank at 49, the stray x stands at
  // 50. Element numbers count from 0. The checks run in a set order, elements of vmArgs, then
  // mainClass, then classPath and its elements, and cases with two faults pin it down. A config of
  // "<loop>" makes config.json a link to itself.
  struct Case {
    const char* name;
    std::string config;  // "<none>" for no file, "<dir>" for a directory of that name
    std::string err;
  } cases[] = {
      {"missing", "<none>", "config.json: No such file or directory\n" + loadError},
      {"a directory", "<dir>", "config.json: Is a directory\n" + loadError},
      {"a symbolic link loop", "<loop>",
       "config.json: Too many levels of symbolic links\n" + loadError},
      {"empty", "", "config.json:1:1: no root element\n" + loadError},
      {"white space only", " \n\t\n", "config.json:3:1: no root element\n" + loadError},
      {"unterminated", R"({"classPath": ["app.jar"], "mainClass": "Probe")",
       "config.json:1:48: expected ,\n" + loadError},
      {"trailing text", R"({"classPath": ["app.jar"], "mainClass": "Probe"} x)",
       "config.json:1:50: expected end of input\n" + loadError},
      {"NUL first", std::string(1, '\0') + R"({"classPath": ["app.jar"], "mainClass": "Probe"})",
       "config.json:1:1: no root element\n" + loadError},
      {"byte-order mark twice",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       R"({"classPath": ["app.jar"], "mainClass": "Probe"})",
       scalarRoot + loadError},
      {"a missing comma on the second line", "{\"classPath\": [\"app.jar\"]\n  \"mainClass\": 1}",
       "config.json:2:3: expected ,\n" + loadError},
      {"root array", R"([{"classPath": ["app.jar"], "mainClass": "Probe"}])", notObject},
      {"root string", R"("config")", scalarRoot + loadError},
      {"root number", "42", scalarRoot + loadError},
      {"root null", "null", scalarRoot + loadError},
      {"root empty array", "[]", notObject},
      {"empty object", "{}", noMainClass},
      {"mainClass missing", R"({"classPath": ["app.jar"]})", noMainClass},
      {"mainClass a number", R"({"classPath": ["app.jar"], "mainClass": 5})", noMainClass},
      {"mainClass null", R"({"classPath": ["app.jar"], "mainClass": null})", noMainClass},
      {"mainClass an array", R"({"classPath": ["app.jar"], "mainClass": ["Probe"]})", noMainClass},
      {"key MainClass", R"({"classPath": ["app.jar"], "MainClass": "Probe"})", noMainClass},
      {"mainClass checked before classPath", R"({"classPath": {}, "mainClass": 1})", noMainClass},
      {"classPath missing", R"({"mainClass": "Probe"})", noClassPath},
      {"classPath an object", R"({"classPath": {"a": "app.jar"}, "mainClass": "Probe"})",
       noClassPath},
      {"classPath a string", R"({"classPath": "app.jar", "mainClass": "Probe"})", noClassPath},
      {"key ClassPath", R"({"ClassPath": ["app.jar"], "mainClass": "Probe"})", noClassPath},
      {"classPath element a number", R"({"classPath": [1], "mainClass": "Probe"})",
       "Error: 'classPath' element 0 is not a string in config!\n"},
      {"classPath element null", R"({"classPath": ["app.jar", null], "mainClass": "Probe"})",
       "Error: 'classPath' element 1 is not a string in config!\n"},
      {"classPath element an array", R"({"classPath": ["app.jar", ["x"]], "mainClass": "Probe"})",
       "Error: 'classPath' element 1 is not a string in config!\n"},
      {"vmArgs element an object",
       R"({"classPath": ["app.jar"], "mainClass": "Probe", "vmArgs": ["-Xss2m", {}]})",
       "Error: 'vmArgs' element 1 is not a string in config!\n"},
      {"vmArgs checked before mainClass", R"({"classPath": [1], "vmArgs": [true]})",
       "Error: 'vmArgs' element 0 is not a string in config!\n"},
      {"mainClass checked before classPath elements", R"({"classPath": [1]})", noMainClass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    // The jar and the JVM are both in place, so the configuration is the one thing that can stop
    // the launch.
    bundle.copyFixture("fixtures.jar", "app.jar");
    bundle.linkJvm();
    if (c.config == "<dir>") {
      e2e::fs::create_directory(bundle.path("config.json"));
    } else if (c.config == "<loop>") {
      // The target is relative and resolves in the link's own directory, so config.json points at
      // itself and opening it fails with the symbolic link error.
      e2e::fs::create_symlink("config.json", bundle.path("config.json"));
    } else if (c.config != "<none>") {
      bundle.writeConfig(c.config);
    }
    // Standard output must be empty in every case: a fault in the file ends the run before Probe
    // prints anything.
    E2E_EXPECT_RUN(bundle.run({"a"}), 1, "", c.err);
  }
}

// Both messages repeat the path exactly as it was given. "sub/../none.json" is not shortened to
// "none.json", and an empty --config= is not replaced by the default config.json: it is tried as
// an empty name, which leaves nothing before the colon.
TEST(ConfigTest, ConfigurationPathInTheMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-c", "--config=alt.json"},
       "alt.json: No such file or directory\nError: failed to load configuration: alt.json\n"},
      {{"-c", "--config", "sub/../none.json"},
       "sub/../none.json: No such file or directory\n"
       "Error: failed to load configuration: sub/../none.json\n"},
      {{"-c", "--config="}, ": No such file or directory\nError: failed to load configuration: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Bundle bundle;
    e2e::makeApp(bundle);
    E2E_EXPECT_RUN(bundle.run(c.args), 1, "", c.err);
  }
}

// The working directory is changed first, so a relative configuration file, the JVM library and
// the class path are all found in it.
TEST(ConfigTest, RelativeConfigAfterCwd) {
  // The application lives in app below the bundle, apart from the launcher, and the first run
  // starts in an unrelated directory. The relative my.json and app.jar can then be found only if
  // the change to app comes before the file is read.
  Bundle bundle;
  bundle.copyFixture("fixtures.jar", "app/app.jar");
  bundle.linkJvm("app");
  bundle.write("app/my.json", R"({"classPath": ["app.jar"], "mainClass": "Probe"})");
  e2e::TempDir elsewhere;
  ProbeView view;
  view.args = {"x"};
  // Both runs share this view, because the absolute and the relative --cwd have to end in the same
  // directory.
  view.userDir = bundle.path("app");
  E2E_EXPECT_RUN(bundle.run({"-c", "--cwd=" + bundle.path("app"), "--config", "my.json", "x"},
                            elsewhere.dir()),
                 0, probeOutput(view), "");
  // A relative --cwd is taken from the directory the process was started in.
  E2E_EXPECT_RUN(bundle.run({"-c", "--cwd=app", "--config=my.json", "--", "x"}, bundle.dir()), 0,
                 probeOutput(view), "");
}

// Nothing is read from the directory the process started in in place of the one that cannot be
// entered; an empty --cwd is no change at all.
TEST(ConfigTest, WorkingDirectoryThatCannotBeEntered) {
  Bundle bundle;
  e2e::makeApp(bundle);
  e2e::TempDir elsewhere;
  const std::string err = "Error: failed to change working directory to no/such/dir\n";
  // The bundle's directory holds a complete application. A launcher that carried on after the
  // failed change would start Probe from there, and the run would end with status 0 instead of the
  // error.
  for (const std::string& from : {bundle.dir(), elsewhere.dir()}) {
    SCOPED_TRACE(from);
    E2E_EXPECT_RUN(bundle.run({"-c", "--cwd=no/such/dir"}, from), 1, "", err);
    // With -v the attempt is announced before it is made, so the "Changing" line appears although
    // the change fails. Nothing about loading the JVM may come after it.
    E2E_EXPECT_RUN(bundle.run({"-c", "-v", "--cwd=no/such/dir"}, from), 1,
                   "Using working directory no/such/dir ...\n"
                   "Changing working directory to no/such/dir ...\n",
                   err);
  }
  // A file where the directory should be.
  bundle.write("file", "");
  E2E_EXPECT_RUN(bundle.run({"-c", "--cwd=" + bundle.path("file")}, elsewhere.dir()), 1, "",
                 "Error: failed to change working directory to " + bundle.path("file") + "\n");
  ProbeView view;
  view.userDir = bundle.dir();
  // An empty value also switches off the launcher's usual change to its own directory. Started in
  // the bundle's directory, the run succeeds because config.json is already there.
  E2E_EXPECT_RUN(bundle.run({"-c", "--cwd="}, bundle.dir()), 0, probeOutput(view), "");
  // Started elsewhere, the same command finds no config.json, which shows that the launcher does
  // not fall back to the bundle's directory.
  E2E_EXPECT_RUN(bundle.run({"-c", "--cwd="}, elsewhere.dir()), 1, "",
                 "config.json: No such file or directory\n"
                 "Error: failed to load configuration: config.json\n");
}

}  // namespace
