// The configuration file as readConfiguration takes it into the launch state, and every fault of
// the file with its message; class-path argument files as parseClassPathFile and
// extractClassPath read them.

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>

#include "kelvo_test_support.h"

namespace {

using Strings = std::vector<std::string>;

/// The outcome of readConfiguration: the lines it would print, warnings first.
struct Outcome {
  bool loaded;
  std::string printed;
  ProgramSetup setup;
};

Outcome readConfig(const std::string& path = "config.json") {
  std::vector<std::string> warnings;
  std::string error;
  ProgramSetup setup;
  const bool loaded = readConfiguration(path, &setup, &warnings, &error);
  std::string printed;
  for (const std::string& warning : warnings) printed += warning + "\n";
  if (!loaded) printed += error + "\n";
  return Outcome{loaded, printed, setup};
}

using ConfigurationTest = LauncherTest;

TEST_F(ConfigurationTest, SampleFile) {
  writeFile("config.json",
            "{\n"
            "  \"classPath\": [\n    \"Quelbrook.jar\"\n  ],\n"
            "  \"mainClass\": \"net.velmora.launcher.Launcher\",\n"
            "  \"vmArgs\": [\n    \"-Xmx768m\",\n    \"-Xss2m\",\n"
            "    \"-XX:CompileThreshold=1500\"\n  ]\n"
            "}\n");
  const Outcome outcome = readConfig();
  EXPECT_TRUE(outcome.loaded);
  EXPECT_EQ(outcome.printed, "");
  EXPECT_EQ(strings(classPath), Strings{"Quelbrook.jar"});
  EXPECT_EQ(mainClassName, "net.velmora.launcher.Launcher");
  EXPECT_EQ(vmArgs, (Strings{"-Xmx768m", "-Xss2m", "-XX:CompileThreshold=1500"}));
}

TEST_F(ConfigurationTest, CommandLineVmArgsWin) {
  // The file's vmArgs are not read at all, so their bad element goes unnoticed.
  writeFile("my.json", R"({"vmArgs":["-Xmx1m",7],"other":1,"mainClass":"a.B","classPath":[]})");
  vmArgs = {"-Xmx1g"};
  EXPECT_TRUE(readConfig("my.json").loaded);
  EXPECT_EQ(vmArgs, Strings{"-Xmx1g"});
  EXPECT_EQ(strings(classPath), Strings{});
}

// Where the program runs, and whether an entry of launchers serves: a file that cannot be read
// leaves the default, faulty members that would settle it leave it unsettled, so that no
// directory is entered for them.
TEST_F(ConfigurationTest, ProgramSetup) {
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
    EXPECT_EQ(outcome.setup.workingDirectory, c.workingDirectory);
    EXPECT_EQ(outcome.setup.launcherEntry, c.launcherEntry);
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
      // As Windows editors write it.
      {"ByteOrderMark", "\xEF\xBB\xBF{\"classPath\":[\"a.jar\"],\"mainClass\":\"a.B\"}",
       Strings{"a.jar"}, "a.B", Strings{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetLaunchState();
    writeFile("config.json", c.config);
    const Outcome outcome = readConfig();
    EXPECT_TRUE(outcome.loaded);
    EXPECT_EQ(outcome.printed, "");
    EXPECT_EQ(strings(classPath), c.classPath);
    EXPECT_EQ(mainClassName, c.mainClass);
    EXPECT_EQ(vmArgs, c.vmArgs);
  }
}

TEST_F(ConfigurationTest, Errors) {
  const std::string loadError = "Error: failed to load configuration: config.json\n";
  const struct {
    const char* name;
    const char* text;  // nullptr: no file at all
    std::string message;
  } cases[] = {
      {"Missing", nullptr, "config.json: No such file or directory\n" + loadError},
      {"Empty", "", "config.json:1:1: no root element\n" + loadError},
      {"Malformed", R"({"mainClass":)", "config.json:1:14: unexpected end of input\n" + loadError},
      {"SecondLine", "{\"mainClass\": \"a.B\"\n \"classPath\": []}",
       "config.json:2:2: expected ,\n" + loadError},
      {"ByteOrderMarkAlone", "\xEF\xBB\xBF", "config.json:1:1: no root element\n" + loadError},
      {"RootArray", R"(["a.jar"])", "Error: config root must be a JSON object: config.json\n"},
      {"BothMissing", "{}", "Error: no 'mainClass' element found in config!\n"},
      {"MainClassNumber", R"({"mainClass":1,"classPath":[]})",
       "Error: no 'mainClass' element found in config!\n"},
      {"ClassPathMissing", R"({"mainClass":"a.B"})",
       "Error: no 'classPath' array found in config!\n"},
      {"ClassPathObject", R"({"mainClass":"a.B","classPath":{}})",
       "Error: no 'classPath' array found in config!\n"},
      {"KeyCase", R"({"mainClass":"a.B","ClassPath":[]})",
       "Error: no 'classPath' array found in config!\n"},
      {"ClassPathElement", R"({"mainClass":"a.B","classPath":["a.jar",2]})",
       "Error: 'classPath' element 1 is not a string in config!\n"},
      {"VmArgsElement", R"({"mainClass":"a.B","classPath":[],"vmArgs":["-Xmx1g",null]})",
       "Error: 'vmArgs' element 1 is not a string in config!\n"},
      {"VmArgsCheckedBeforeMainClass", R"({"vmArgs":[[]]})",
       "Error: 'vmArgs' element 0 is not a string in config!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetLaunchState();
    std::filesystem::remove(dir_ / "config.json");
    if (c.text != nullptr) writeFile("config.json", c.text);
    const Outcome outcome = readConfig();
    EXPECT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.printed, c.message);
  }
}

TEST_F(ConfigurationTest, FilesThatCannotBeRead) {
  const std::string loadError = "Error: failed to load configuration: config.json\n";
  std::filesystem::create_directory(dir_ / "config.json");
  EXPECT_EQ(readConfig().printed, "config.json: Is a directory\n" + loadError);
  std::filesystem::remove(dir_ / "config.json");
  std::filesystem::create_symlink("config.json", dir_ / "config.json");
  EXPECT_EQ(readConfig().printed, "config.json: Too many levels of symbolic links\n" + loadError);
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

// Files past the size limit are refused: by the size they report, without being read, or, when
// they report none, once the limit has been read.
TEST_F(ConfigurationTest, SizeLimit) {
  const std::string tooLarge = "Error: configuration file is larger than 64 MiB: config.json\n";
  const struct {
    const char* name;
    std::uintmax_t sparseSize;  // 0: a link to /dev/zero
    std::string message;
  } cases[] = {
      // NUL bytes only: the parser sees an empty text.
      {"AtTheLimit", maxInputFileSize,
       "config.json:1:1: no root element\nError: failed to load configuration: config.json\n"},
      {"OneByteOver", maxInputFileSize + 1, tooLarge},
      {"TwentyGigabytes", std::uintmax_t{20} << 30, tooLarge},
      {"EndlessDevice", 0, tooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path config = dir_ / "config.json";
    std::filesystem::remove(config);
    if (c.sparseSize == 0) {
      std::filesystem::create_symlink("/dev/zero", config);
    } else {
      writeFile("config.json", "");
      std::filesystem::resize_file(config, c.sparseSize);
    }
    const Outcome outcome = readConfig();
    EXPECT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.printed, c.message);
  }
}

TEST_F(ConfigurationTest, NulCharacterInAString) {
  const struct {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"ClassPath", R"({"mainClass":"a.B","classPath":["x\u0000y","app.jar"]})",
       "Error: 'classPath' element 0 contains a NUL character in config!\n"},
      {"ClassPathArgumentFile", R"({"mainClass":"a.B","classPath":["a.jar","l\u0000.txt"]})",
       "Error: 'classPath' element 1 contains a NUL character in config!\n"},
      {"MainClass", R"({"mainClass":"Args\u0000Junk","classPath":[]})",
       "Error: 'mainClass' contains a NUL character in config!\n"},
      {"VmArgs", R"({"mainClass":"a.B","classPath":[],"vmArgs":["-Da=1","-Dp=keep\u0000lost"]})",
       "Error: 'vmArgs' element 1 contains a NUL character in config!\n"},
      {"NulAlone", R"({"mainClass":"\u0000","classPath":[]})",
       "Error: 'mainClass' contains a NUL character in config!\n"},
      {"InTheLastString",
       R"({"vmArgs":["\\"],"classPath":["a.jar","b\u0000.jar"],"mainClass":"a.B"})",
       "Error: 'classPath' element 1 contains a NUL character in config!\n"},
      {"AfterAnEscapedBackslash", R"({"mainClass":"a.B","classPath":[],"vmArgs":["\\\u0000"]})",
       "Error: 'vmArgs' element 0 contains a NUL character in config!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetLaunchState();
    writeFile("config.json", c.text);
    const Outcome outcome = readConfig();
    EXPECT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.printed, c.message);
  }
}

/// extractClassPath of the JSON array text: the entries as strings, and what it would print.
class ExtractClassPathTest : public LauncherTest {
 protected:
  Outcome extract(const std::string& json, Strings& entries) {
    const sajson::document document = sajson::parse(sajson::literal(json.c_str()));
    EXPECT_TRUE(document.is_valid()) << json;
    std::vector<FileText> texts;
    std::vector<std::string_view> views;
    std::vector<std::string> warnings;
    std::string error;
    const bool loaded =
        extractClassPath(document.get_root(), true, texts, views, &warnings, &error);
    entries = strings(views);
    std::string printed;
    for (const std::string& warning : warnings) printed += warning + "\n";
    if (!loaded) printed += error + "\n";
    return Outcome{loaded, printed, ProgramSetup()};
  }
};

TEST_F(ExtractClassPathTest, ArgumentFilesAmongEntries) {
  writeFile("libs.txt", "-classpath a.jar::b.jar:");
  writeFile("lists/more.txt", "-classpath more.txt:c.jar");
  writeFile("LIBS.TXT", "-classpath never.jar");
  Strings entries;
  const Outcome outcome = extract(
      R"(["app.jar","libs.txt","LIBS.TXT","abc","txt","","lib/*","lists/more.txt","libs.txt"])",
      entries);
  EXPECT_TRUE(outcome.loaded);
  EXPECT_EQ(outcome.printed, "");
  EXPECT_EQ(entries, (Strings{"app.jar", "a.jar", "", "b.jar", "LIBS.TXT", "abc", "txt", "",
                              "lib/*", "more.txt", "c.jar", "a.jar", "", "b.jar"}));
}

TEST_F(ExtractClassPathTest, UnreadableArgumentFiles) {
  std::filesystem::create_directory(dir_ / "dir.txt");
  Strings entries;
  const Outcome outcome = extract(R"(["a.jar","missing.txt","dir.txt","z.jar"])", entries);
  EXPECT_TRUE(outcome.loaded);
  EXPECT_EQ(entries, (Strings{"a.jar", "z.jar"}));
  EXPECT_EQ(outcome.printed,
            "Warning: failed to read class path file missing.txt\n"
            "Warning: failed to read class path file dir.txt\n");
}

TEST_F(ExtractClassPathTest, ArgumentFileFaults) {
  const struct {
    const char* name;
    std::string libs;           // the file's text, when sparseSize is 0
    std::uintmax_t sparseSize;  // a sparse file of this size; -1: a link to /dev/zero
    const char* message;
  } cases[] = {
      {"NulInTheList", std::string("-classpath a.jar\0b.jar:c.jar", 29), 0,
       "Error: class path file contains a NUL byte: libs.txt\n"},
      {"HashInsideAToken", "-classpath a.jar:c#.jar", 0,
       "Error: class path file has '#' inside an unquoted token: libs.txt\n"},
      {"BackslashAtTheEnd", "-classpath \"a.jar\\", 0,
       "Error: class path file ends with a backslash inside quotes: libs.txt\n"},
      {"OneByteOver", "", maxInputFileSize + 1,
       "Error: class path file is larger than 64 MiB: libs.txt\n"},
      {"EndlessDevice", "", static_cast<std::uintmax_t>(-1),
       "Error: class path file is larger than 64 MiB: libs.txt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path libs = dir_ / "libs.txt";
    std::filesystem::remove(libs);
    if (c.sparseSize == static_cast<std::uintmax_t>(-1)) {
      std::filesystem::create_symlink("/dev/zero", libs);
    } else {
      writeFile("libs.txt", c.libs);
      if (c.sparseSize != 0) std::filesystem::resize_file(libs, c.sparseSize);
    }
    Strings entries;
    const Outcome outcome = extract(R"(["app.jar","libs.txt"])", entries);
    EXPECT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.printed, c.message);
  }
}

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
      {"FirstMarkerOnly", "-cp x -classpath a.jar::b.jar: -classpath c.jar",
       Strings{"a.jar", "", "b.jar"}},
      {"LeadingColon", "-classpath :a.jar", Strings{"", "a.jar"}},
      {"LoneColon", "-classpath :", Strings{""}},
      {"MarkerPrefix", "-classpathx a.jar", Strings{"a.jar"}},
      {"NoMarker", "a.jar b.jar", Strings{}},
      {"MarkerLast", "x -classpath\n", Strings{}},
      {"MarkerLastAfterAComment", "-classpath # a.jar\n", Strings{}},
      {"EmptyFile", "", Strings{}},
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

// What java would silently drop from its own reading of the file is refused.
TEST(ClassPathFileTest, Faults) {
  const struct {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"NulInTheList", std::string("-classpath a.jar:b.jar\0", 23), "contains a NUL byte"},
      {"NulBeforeTheMarker", std::string("x\0 -classpath a.jar", 20), "contains a NUL byte"},
      {"HashInTheList", "-classpath a.jar#b.jar", "has '#' inside an unquoted token"},
      {"HashAfterAQuote", "-classpath \"a.jar\"#", "has '#' inside an unquoted token"},
      {"HashBeforeTheMarker", "-Dx=a#b -classpath a.jar", "has '#' inside an unquoted token"},
      {"BackslashLast", "-classpath 'a.jar\\", "ends with a backslash inside quotes"},
      {"BackslashAndALineEndLast", "-classpath \"a.jar\\\r\n \t\n",
       "ends with a backslash inside quotes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entriesOf(c.text), Strings{std::string("error: ") + c.reason});
  }
  // After the list nothing is read.
  EXPECT_EQ(entriesOf("-classpath a.jar x#y '\\"), Strings{"a.jar"});
}

}  // namespace
