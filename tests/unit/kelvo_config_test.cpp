// The configuration file as readConfiguration reads it into a launch value, and class-path
// argument files as parseClassPathFile reads them. The messages of a faulty file are compared
// end to end, where the real launcher prints them (e2e_config_test.cpp, e2e_input_test.cpp,
// e2e_argfile_test.cpp).

#include <sys/resource.h>

#include <cstdio>
#include <optional>

#include "kelvo_test_support.h"

namespace {

using Strings = std::vector<std::string>;

/// The outcome of readConfiguration: the lines it would print, warnings first.
struct Outcome {
  bool loaded;
  std::string printed;
  Launch launch;
};

/// readConfiguration of path in the current directory for the launcher executableName.
Outcome readConfig(const std::string& path = "config.json", bool readVmArgs = true) {
  ConfigurationRequest request;
  request.path = path;
  request.launcherName = executableName;
  request.readVmArgs = readVmArgs;
  request.listDuplicatedKeys = true;
  Outcome outcome;
  std::string error;
  outcome.loaded = readConfiguration(request, &outcome.launch, &error);
  for (const std::string& warning : outcome.launch.warnings) outcome.printed += warning + "\n";
  if (!outcome.loaded) outcome.printed += error + "\n";
  return outcome;
}

using ConfigurationTest = LauncherTest;

// Where the program runs, and whether an entry of launchers serves: a file that cannot be read
// leaves the default, faulty members that would settle it leave it unsettled, so that no
// directory is entered for them.
TEST_F(ConfigurationTest, WorkingDirectoryAndEntry) {
  const WorkingDirectory bundle = WorkingDirectory::bundle;
  const WorkingDirectory caller = WorkingDirectory::caller;
  const WorkingDirectory unknown = WorkingDirectory::unknown;
  const struct {
    const char* name;
    std::string config;  // "<none>": no file
    bool loaded;
    WorkingDirectory workingDirectory;
    bool launcherEntry;
  } cases[] = {
      {"NoFile", "<none>", false, bundle, false},
      {"NotJson", "{", false, bundle, false},
      {"NoMember", R"({"classPath": [], "mainClass": "M"})", true, bundle, false},
      {"Caller", R"({"classPath": [], "mainClass": "M", "workingDirectory": "caller"})", true,
       caller, false},
      {"CallerWithoutMainClass", R"({"classPath": [], "workingDirectory": "caller"})", false,
       caller, false},
      {"BadValue", R"({"classPath": [], "mainClass": "M", "workingDirectory": "x"})", false,
       unknown, false},
      {"Entry", R"({"classPath": [], "launchers": {"app": {"mainClass": "M"}}})", true, bundle,
       true},
      {"EntryOverTopLevel",
       R"({"classPath": [], "mainClass": "M", "workingDirectory": "x",
           "launchers": {"app": {"workingDirectory": "caller"}}})",
       true, caller, true},
      {"OtherEntry", R"({"classPath": [], "mainClass": "M", "launchers": {"other": 1}})", true,
       bundle, false},
      {"BadEntry", R"({"classPath": [], "mainClass": "M", "launchers": {"app": 1}})", false,
       unknown, false},
      {"LaunchersNoObject", R"({"classPath": [], "mainClass": "M", "launchers": []})", false,
       unknown, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetLaunchState();
    executableName = "app";
    std::filesystem::remove("config.json");
    if (c.config != "<none>") writeFile("config.json", c.config);
    const Outcome outcome = readConfig();
    EXPECT_EQ(outcome.loaded, c.loaded) << outcome.printed;
    EXPECT_EQ(outcome.launch.workingDirectory, c.workingDirectory);
    EXPECT_EQ(!outcome.launch.launcherEntry.empty(), c.launcherEntry);
  }
}

// The launch value of files that can be used: each member, at the top level and in the entry of
// the launcher's name.
TEST_F(ConfigurationTest, LaunchValue) {
  const struct {
    const char* name;
    std::string config;
    const char* launcher;
    bool readVmArgs;
    std::string mainClass;
    Strings classPath;
    Strings vmArgs;
    std::optional<Strings> arguments;
    WorkingDirectory workingDirectory;
    std::string entry;
    Strings warnings;
    Strings duplicatedKeys;
  } cases[] = {
      {"TopLevel",
       R"({"classPath": ["a.jar", "lib/b.jar"], "mainClass": "a.B", "vmArgs": ["-Xmx1m"],
           "arguments": ["x", ""], "workingDirectory": "caller"})",
       "app",
       true,
       "a.B",
       {"a.jar", "lib/b.jar"},
       {"-Xmx1m"},
       Strings{"x", ""},
       WorkingDirectory::caller,
       "",
       {},
       {}},
      {"EntryReplacesWhatItNames",
       R"({"classPath": ["a.jar"], "mainClass": "a.B", "vmArgs": ["-Xmx1m"],
           "arguments": ["x"], "launchers": {"app": {"mainClass": "c.D", "arguments": [],
           "classPath": ["z.jar"], "workingDirectory": "caller"}}})",
       "app",
       true,
       "c.D",
       {"a.jar"},
       {"-Xmx1m"},
       Strings{},
       WorkingDirectory::caller,
       "app",
       {},
       {}},
      {"EntryVmArgs",
       R"({"classPath": [], "mainClass": "a.B", "vmArgs": ["-Xmx1m"],
           "launchers": {"app": {"vmArgs": ["-Xss2m"]}}})",
       "app",
       true,
       "a.B",
       {},
       {"-Xss2m"},
       std::nullopt,
       WorkingDirectory::bundle,
       "app",
       {},
       {}},
      {"OtherLaunchersEntry",
       R"({"classPath": [], "mainClass": "a.B", "launchers": {"app": {"mainClass": "c.D"}}})",
       "other",
       true,
       "a.B",
       {},
       {},
       std::nullopt,
       WorkingDirectory::bundle,
       "",
       {},
       {}},
      // With -J the top level's vmArgs is not read at all.
      {"VmArgsReplaced",
       R"({"classPath": [], "mainClass": "a.B", "vmArgs": [1]})",
       "app",
       false,
       "a.B",
       {},
       {},
       std::nullopt,
       WorkingDirectory::bundle,
       "",
       {},
       {}},
      {"UnreadableArgumentFile",
       R"({"classPath": ["a.jar", "missing.txt"], "mainClass": "a.B"})",
       "app",
       true,
       "a.B",
       {"a.jar"},
       {},
       std::nullopt,
       WorkingDirectory::bundle,
       "",
       {"Warning: failed to read class path file missing.txt"},
       {}},
      {"KeysGivenTwice",
       R"({"mainClass": "demo.Missing", "mainClass": "demo.Main", "classPath": [],
           "launchers": {"app": {"vmArgs": ["-Xss1m"], "vmArgs": ["-Xss2m"]},
                         "x": 1, "x": 2}})",
       "app",
       true,
       "demo.Missing",
       {},
       {"-Xss1m"},
       std::nullopt,
       WorkingDirectory::bundle,
       "app",
       {},
       {"mainClass", "launchers.x", "launchers.app.vmArgs"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetLaunchState();
    executableName = c.launcher;
    writeFile("config.json", c.config);
    const Outcome outcome = readConfig("config.json", c.readVmArgs);
    ASSERT_TRUE(outcome.loaded) << outcome.printed;
    const Launch& launch = outcome.launch;
    EXPECT_EQ(launch.mainClass, c.mainClass);
    EXPECT_EQ(strings(launch.classPath), c.classPath);
    EXPECT_EQ(launch.vmArgs, c.vmArgs);
    EXPECT_EQ(launch.hasArguments, c.arguments.has_value());
    EXPECT_EQ(launch.arguments, c.arguments.value_or(Strings{}));
    EXPECT_EQ(launch.workingDirectory, c.workingDirectory);
    EXPECT_EQ(launch.launcherEntry, c.entry);
    EXPECT_EQ(launch.warnings, c.warnings);
    EXPECT_EQ(launch.duplicatedKeys, c.duplicatedKeys);
  }
}

// Each error of a file that cannot be used, as a value: the lines the launcher prints.
TEST_F(ConfigurationTest, Errors) {
  const std::string load = "Error: failed to load configuration: config.json";
  const std::string entry = "Error: 'launchers' entry 'app': ";
  const struct {
    const char* name;
    std::string config;  // "<none>": no file
    bool readVmArgs;
    std::string error;
  } cases[] = {
      {"NoFile", "<none>", true, "config.json: No such file or directory\n" + load},
      {"NotJson", "{\"a\" 1}", true, "config.json:1:6: expected :\n" + load},
      {"RootNotAnObject", "[]", true, "Error: config root must be a JSON object: config.json"},
      {"LaunchersNotAnObject", R"({"launchers": 1})", true,
       "Error: 'launchers' is not an object in config!"},
      {"EntryNotAnObject", R"({"launchers": {"app": []}})", true,
       "Error: 'launchers' entry 'app' is not an object in config!"},
      {"EntryMainClass", R"({"launchers": {"app": {"mainClass": 1}}})", true,
       entry + "'mainClass' is not a string in config!"},
      {"EntryMainClassNul", R"({"launchers": {"app": {"mainClass": "a\u0000"}}})", true,
       entry + "'mainClass' contains a NUL character in config!"},
      // The entry is checked whole, whatever the command line replaces.
      {"EntryVmArgs", R"({"launchers": {"app": {"vmArgs": "-Xss1m"}}})", false,
       entry + "'vmArgs' is not an array in config!"},
      {"EntryElementsOneByOne", R"({"launchers": {"app": {"arguments": ["\u0000", 1]}}})", true,
       entry + "'arguments' element 0 contains a NUL character in config!"},
      {"EntryWorkingDirectory", R"({"launchers": {"app": {"workingDirectory": "x"}}})", true,
       entry + "'workingDirectory' must be \"bundle\" or \"caller\" in config!"},
      {"WorkingDirectory", R"({"workingDirectory": 1})", true,
       "Error: 'workingDirectory' must be \"bundle\" or \"caller\" in config!"},
      {"VmArgsTypesFirst", R"({"vmArgs": ["\u0000", 1]})", true,
       "Error: 'vmArgs' element 1 is not a string in config!"},
      {"VmArgsNul", R"({"vmArgs": ["\u0000"]})", true,
       "Error: 'vmArgs' element 0 contains a NUL character in config!"},
      {"NoMainClass", R"({"mainClass": 1, "classPath": []})", true,
       "Error: no 'mainClass' element found in config!"},
      {"MainClassNul", R"({"mainClass": "\u0000", "classPath": []})", true,
       "Error: 'mainClass' contains a NUL character in config!"},
      {"NoClassPath", R"({"mainClass": "M", "classPath": {}})", true,
       "Error: no 'classPath' array found in config!"},
      {"ClassPathElement", R"({"mainClass": "M", "classPath": ["a", 1]})", true,
       "Error: 'classPath' element 1 is not a string in config!"},
      {"ClassPathNul", R"({"mainClass": "M", "classPath": ["\u0000"]})", true,
       "Error: 'classPath' element 0 contains a NUL character in config!"},
      {"ArgumentsNotAnArray", R"({"mainClass": "M", "classPath": [], "arguments": "x"})", true,
       "Error: 'arguments' is not an array in config!"},
      {"ArgumentsElement", R"({"mainClass": "M", "classPath": [], "arguments": [null]})", true,
       "Error: 'arguments' element 0 is not a string in config!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetLaunchState();
    executableName = "app";
    std::filesystem::remove("config.json");
    if (c.config != "<none>") writeFile("config.json", c.config);
    const Outcome outcome = readConfig("config.json", c.readVmArgs);
    EXPECT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.printed, c.error + "\n");
  }
}

// "classPathDescriptor", a member of the top level only.
TEST_F(ConfigurationTest, ClassPathDescriptor) {
  const char* const notBoolean = "Error: 'classPathDescriptor' is not a boolean in config!\n";
  const struct {
    const char* name;
    const char* member;
    bool descriptor;
    const char* printed;
  } cases[] = {
      {"Absent", "", false, ""},
      {"True", R"(, "classPathDescriptor": true)", true, ""},
      {"False", R"(, "classPathDescriptor": false)", false, ""},
      {"String", R"(, "classPathDescriptor": "true")", false, notBoolean},
      {"Number", R"(, "classPathDescriptor": 1)", false, notBoolean},
      {"Null", R"(, "classPathDescriptor": null)", false, notBoolean},
      {"InAnEntryIgnored", R"(, "launchers": {"app": {"classPathDescriptor": true}})", false, ""},
      {"InAnEntryOfAnyType", R"(, "launchers": {"app": {"classPathDescriptor": 7}})", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetLaunchState();
    executableName = "app";
    writeFile("config.json", std::string(R"({"classPath": [], "mainClass": "M", )") +
                                 R"("workingDirectory": "caller")" + c.member + "}");
    const Outcome outcome = readConfig();
    EXPECT_EQ(outcome.printed, c.printed);
    EXPECT_EQ(outcome.loaded, *c.printed == '\0');
    EXPECT_EQ(outcome.launch.classPathDescriptor, c.descriptor);
  }
}

// What the launch state holds after files whose text needs a closer look.
TEST_F(ConfigurationTest, LaunchState) {
  const struct {
    const char* name;
    std::string config;
    Strings classPath;
    std::string mainClass;
    Strings vmArgs;
  } cases[] = {
      {"VmArgsNotAnArray", R"({"vmArgs":"-Xmx1m","mainClass":"a.B","classPath":["x.jar"]})",
       Strings{"x.jar"}, "a.B", Strings{}},
      // Escaped backslashes before u0000 make no NUL character: the strings are taken as they are.
      {"EscapedBackslashBeforeU0000",
       R"({"classPath":["a\\u0000.jar"],"mainClass":"a\\\\u0000B","vmArgs":["-Dx=\\"]})",
       Strings{"a\\u0000.jar"}, "a\\\\u0000B", Strings{"-Dx=\\"}},
      {"OtherEscapes", R"({"classPath":["\u00e9.jar","\/b.jar"],"mainClass":"a.\u0042"})",
       Strings{"\xC3\xA9.jar", "/b.jar"}, "a.B", Strings{}},
      // A NUL byte ends the parser's text.
      {"NulByteEndsTheText",
       std::string(R"({"classPath":[],"mainClass":"a.B"})"
                   "\0}",
                   36),
       Strings{}, "a.B", Strings{}},
      // Blanks after the text: the parser's text ends at the file's end.
      {"TrailingBlanks", std::string(R"({"classPath":[],"mainClass":"a.B"})") + "\n\n  \t",
       Strings{}, "a.B", Strings{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetLaunchState();
    writeFile("config.json", c.config);
    const Outcome outcome = readConfig();
    EXPECT_TRUE(outcome.loaded);
    EXPECT_EQ(outcome.printed, "");
    EXPECT_EQ(strings(outcome.launch.classPath), c.classPath);
    EXPECT_EQ(outcome.launch.mainClass, c.mainClass);
    EXPECT_EQ(outcome.launch.vmArgs, c.vmArgs);
  }
}

// An address space limit breaks AddressSanitizer, so its build leaves this case out.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(ConfigurationTest, FileTooLargeForMemory) {
  // Within the size limit, but its parse needs far more than the address space left to the
  // process: 48 MiB of blanks take a tape of 384 MiB. The limit is set in a child process.
  writeFile("config.json", std::string(48u << 20, ' ') + "{}");
  EXPECT_EXIT(
      {
        struct rlimit limit = {};
        getrlimit(RLIMIT_AS, &limit);
        long pages = 0;
        FILE* statm = fopen("/proc/self/statm", "r");
        if (statm == nullptr || fscanf(statm, "%ld", &pages) != 1) exit(2);
        limit.rlim_cur = static_cast<rlim_t>(pages) * 4096 + (256u << 20);
        setrlimit(RLIMIT_AS, &limit);
        const Outcome outcome = readConfig();
        fputs(outcome.printed.c_str(), stderr);
        exit(outcome.loaded ? 0 : 1);
      },
      testing::ExitedWithCode(1),
      exactly("config.json: Cannot allocate memory\n"
              "Error: failed to load configuration: config.json\n"));
}
#endif

/// The entries parseClassPathFile reads from text, or its error as "error: <reason>".
Strings entriesOf(std::string text) {
  std::vector<std::string_view> entries;
  std::string error;
  if (!parseClassPathFile(text.data(), text.size(), entries, &error)) return {"error: " + error};
  return strings(entries);
}

// How the token after the first "-classpath" is found and split. How tokens are quoted,
// escaped and commented out is compared with java itself (e2e_argfile_test.cpp).
TEST(ClassPathFileTest, Entries) {
  // Tokens of every length up to 17 bytes, each ended by another separator, and a list whose
  // entries are as long; control and high bytes other than separators are token bytes.
  static const char separators[] = {' ', '\t', '\n', '\f', '\r'};
  std::string longTokens;
  for (size_t length = 1; length <= 17; ++length) {
    longTokens += std::string(length, length % 2 ? 'x' : '\x01') + separators[length % 5];
  }
  longTokens += "-classpath\r";
  Strings longEntries;
  for (size_t length = 1; length <= 17; ++length) {
    longEntries.emplace_back(length, length % 3 ? '\xff' : '\x7f');
    longTokens += (length == 1 ? "" : ":") + longEntries.back();
  }
  longTokens += "\f-classpath never.jar\n";
  // Quotes and escapes at every offset of a long token, where eight bytes are taken at a time.
  std::string quotedAtEveryOffset = "-classpath ";
  Strings quotedEntries;
  for (size_t offset = 0; offset < 9; ++offset) {
    const std::string head(offset, 'h');
    quotedAtEveryOffset += (offset == 0 ? "" : ":") + head + "'a b'" + head + "\"\\t\\\"\"z";
    quotedEntries.push_back(head + "a b" + head + "\t\"z");
  }
  const struct {
    const char* name;
    std::string text;
    Strings entries;
  } cases[] = {
      {"FirstMarkerOnly", "x -classpath a.jar::b.jar: -cp c.jar --class-path=d.jar",
       Strings{"a.jar", "", "b.jar"}},
      {"ShortMarker", "-cp a.jar:b.jar -classpath c.jar", Strings{"a.jar", "b.jar"}},
      {"LongMarker", "--class-path a.jar", Strings{"a.jar"}},
      {"JoinedMarker", "--class-path=a.jar:b.jar -classpath c.jar", Strings{"a.jar", "b.jar"}},
      {"JoinedMarkerEmpty", "--class-path= a.jar", Strings{}},
      {"NoMarkers", "-cpx a.jar -cp=b.jar --class-pathx c.jar --class-path:d.jar", Strings{}},
      // An unquoted '#' inside a token outside the class path: the token and the rest of its
      // line are dropped, what it had before a quote joins the next token.
      {"HashInATokenBeforeTheMarker", "-Dx=a#b\n-classpath a.jar", Strings{"a.jar"}},
      {"HashCommentsOutTheRestOfTheLine", "-Dx=a#b -classpath a.jar", Strings{}},
      {"HashInTheMarker", "-class#path a.jar\nb.jar", Strings{}},
      {"HashJoinsWhatWasQuoted", "'-'#x\n  classpath a.jar", Strings{"a.jar"}},
      {"HashJoinsAcrossLines", "\"-class\"#x\n#y\n\"path\"#z\n a.jar", Strings{}},
      {"LeadingColon", "-classpath :a.jar", Strings{"", "a.jar"}},
      {"LoneColon", "-classpath :", Strings{""}},
      {"MarkerPrefix", "-classpathx a.jar", Strings{"a.jar"}},
      {"NoMarker", "a.jar b.jar", Strings{}},
      {"MarkerLast", "x -classpath\n", Strings{}},
      {"MarkerLastAfterAComment", "-classpath # a.jar\n", Strings{}},
      {"EmptyFile", "", Strings{}},
      {"EmptyQuotedList", "-classpath \"\" a.jar", Strings{}},
      {"OnlyComments", "# -classpath a.jar\n#\n", Strings{}},
      // A vertical tab separates nothing, as for java: this is one token.
      {"VerticalTab", "-classpath\va.jar b.jar", Strings{"b.jar"}},
      // The list is the last token, with no line end after it.
      {"ListAtTheEnd", "-classpath a.jar:b.jar", Strings{"a.jar", "b.jar"}},
      {"LongTokens", longTokens, longEntries},
      {"QuotesAtEveryOffset", quotedAtEveryOffset, quotedEntries},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entriesOf(c.text), c.entries);
  }
}

// Faults of argument files besides those that the launcher is run with end to end.
TEST(ClassPathFileTest, Faults) {
  const struct {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      // The whole file is looked at, the part after the list as well.
      {"NulAfterTheList", std::string("-classpath a.jar\n\0", 18), "contains a NUL byte"},
      {"HashInTheList", "-cp a.jar:c#.jar\nb.jar", "has '#' inside an unquoted token"},
      {"HashDropsTheList", "--class-path a#b\n", "has '#' inside an unquoted token"},
      {"HashDropsTheListBeforeAnother", "-classpath a#b\nc.jar",
       "has '#' inside an unquoted token"},
      {"HashInTheJoinedList", "--class-path='a b'#c\nd.jar", "has '#' inside an unquoted token"},
      {"BackslashEndingTheFileBeforeTheMarker", "-Dx='a\\", "ends with a backslash inside quotes"},
      {"BackslashAndWhiteSpaceEndingTheFile", "-classpath \"a.jar\\\r\n \t\n",
       "ends with a backslash inside quotes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entriesOf(c.text), Strings{std::string("error: ") + c.reason});
  }
  // After the list no token is read.
  EXPECT_EQ(entriesOf("-classpath a.jar x#y '\\"), Strings{"a.jar"});
}

}  // namespace
