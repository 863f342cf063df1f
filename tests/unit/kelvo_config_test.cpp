#include <sys/resource.h>

#include <cstdio>
#include <filesystem>

#include "kelvo_test_support.h"

namespace {

using Strings = std::vector<std::string>;

class ConfigTest : public LauncherTest {
 protected:
  /// extractClassPath of the JSON array text, with what it printed on standard error.
  Strings classPathOf(const std::string& json, std::string* err = nullptr) {
    const sajson::document document = sajson::parse(sajson::literal(json.c_str()));
    EXPECT_TRUE(document.is_valid()) << json;
    testing::internal::CaptureStderr();
    Strings entries = extractClassPath(document.get_root());
    const std::string captured = testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = captured;
    return entries;
  }
};

TEST_F(ConfigTest, SampleFile) {
  writeFile("config.json",
            "{\n"
            "  \"classPath\": [\n    \"Quelbrook.jar\"\n  ],\n"
            "  \"mainClass\": \"net.velmora.launcher.Launcher\",\n"
            "  \"vmArgs\": [\n    \"-Xmx768m\",\n    \"-Xss2m\",\n"
            "    \"-XX:CompileThreshold=1500\"\n  ]\n"
            "}\n");
  loadConfiguration();
  EXPECT_EQ(classPath, Strings{"Quelbrook.jar"});
  EXPECT_EQ(mainClassName, "net.velmora.launcher.Launcher");
  EXPECT_EQ(vmArgs, (Strings{"-Xmx768m", "-Xss2m", "-XX:CompileThreshold=1500"}));
}

TEST_F(ConfigTest, CommandLineVmArgsWin) {
  // The file's vmArgs are not read at all, so their bad element goes unnoticed.
  writeFile("my.json", R"({"vmArgs":["-Xmx1m",7],"other":1,"mainClass":"a.B","classPath":[]})");
  configurationPath = "my.json";
  vmArgs = {"-Xmx1g"};
  loadConfiguration();
  EXPECT_EQ(vmArgs, Strings{"-Xmx1g"});
  EXPECT_EQ(classPath, Strings{});
}

TEST_F(ConfigTest, VmArgsNotAnArrayIgnored) {
  writeFile("config.json", R"({"vmArgs":"-Xmx1m","mainClass":"a.B","classPath":["x.jar"]})");
  loadConfiguration();
  EXPECT_EQ(vmArgs, Strings{});
}

TEST_F(ConfigTest, Errors) {
  const struct {
    const char* name;
    const char* text;  // nullptr: no file at all
    const char* message;
  } cases[] = {
      {"Missing", nullptr, "Error: failed to load configuration: config.json\n"},
      {"Empty", "", "Error: failed to load configuration: config.json\n"},
      {"Malformed", R"({"mainClass":)", "Error: failed to load configuration: config.json\n"},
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
    std::filesystem::remove(dir_ / "config.json");
    if (c.text != nullptr) writeFile("config.json", c.text);
    EXPECT_EXIT(loadConfiguration(), testing::ExitedWithCode(1), exactly(c.message));
  }
}

// An address space limit breaks AddressSanitizer, so its build leaves this case out.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(ConfigTest, FileTooLargeForMemory) {
  // Within the size limit, but its parse needs far more than the address space left to the
  // process: 48 MiB of blanks take a tape of 384 MiB.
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
        loadConfiguration();
      },
      testing::ExitedWithCode(1), exactly("Error: failed to load configuration: config.json\n"));
}
#endif

// Files past the size limit are refused: by the size they report, without being read, or, when
// they report none, once the limit has been read.
TEST_F(ConfigTest, SizeLimit) {
  const std::string tooLarge = "Error: configuration file is larger than 64 MiB: config.json\n";
  const std::string loadError = "Error: failed to load configuration: config.json\n";
  const struct {
    const char* name;
    std::uintmax_t sparseSize;  // 0: a link to /dev/zero
    std::string message;
  } cases[] = {
      // NUL bytes only: the parser sees an empty text.
      {"AtTheLimit", maxInputFileSize, loadError},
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
    EXPECT_EXIT(loadConfiguration(), testing::ExitedWithCode(1), exactly(c.message));
  }
}

TEST_F(ConfigTest, NulCharacterInAString) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("config.json", c.text);
    EXPECT_EXIT(loadConfiguration(), testing::ExitedWithCode(1), exactly(c.message));
  }
}

TEST_F(ConfigTest, ArgumentFileFaults) {
  const struct {
    const char* name;
    std::string libs;           // the file's text, when sparseSize is 0
    std::uintmax_t sparseSize;  // a sparse file of this size; -1: a link to /dev/zero
    const char* message;
  } cases[] = {
      {"NulInTheList", std::string("-classpath a.jar\0b.jar:c.jar", 29), 0,
       "Error: class path file contains a NUL byte: libs.txt\n"},
      {"NulBeforeTheMarker", std::string("x\0 -classpath a.jar", 20), 0,
       "Error: class path file contains a NUL byte: libs.txt\n"},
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
    const sajson::document document = sajson::parse(sajson::literal(R"(["app.jar","libs.txt"])"));
    EXPECT_EXIT(extractClassPath(document.get_root()), testing::ExitedWithCode(1),
                exactly(c.message));
  }
}

TEST_F(ConfigTest, ArgumentFiles) {
  const struct {
    const char* name;
    const char* libs;
    Strings expected;
  } cases[] = {
      {"FirstMarkerOnly",
       "-cp x -classpath a.jar::b.jar: -classpath c.jar",
       {"app.jar", "a.jar", "", "b.jar", "z.jar"}},
      {"LeadingColon", "-classpath :a.jar", {"app.jar", "", "a.jar", "z.jar"}},
      {"LoneColon", "-classpath :", {"app.jar", "", "z.jar"}},
      {"WhiteSpace",
       "\t-classpath\n\n  a.jar:lib/b.txt\r\n",
       {"app.jar", "a.jar", "lib/b.txt", "z.jar"}},
      {"MarkerPrefix", "-classpathx a.jar", {"app.jar", "a.jar", "z.jar"}},
      {"NoMarker", "a.jar b.jar", {"app.jar", "z.jar"}},
      {"MarkerLast", "x -classpath\n", {"app.jar", "z.jar"}},
      {"EmptyFile", "", {"app.jar", "z.jar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("libs.txt", c.libs);
    std::string err;
    EXPECT_EQ(classPathOf(R"(["app.jar","libs.txt","z.jar"])", &err), c.expected);
    EXPECT_EQ(err, "");
  }
}

TEST_F(ConfigTest, OrdinaryEntries) {
  writeFile("LIBS.TXT", "-classpath a.jar");
  std::string err;
  EXPECT_EQ(classPathOf(R"(["LIBS.TXT","abc","txt","","lib/*"])", &err),
            (Strings{"LIBS.TXT", "abc", "txt", "", "lib/*"}));
  EXPECT_EQ(err, "");
}

TEST_F(ConfigTest, UnreadableArgumentFiles) {
  std::filesystem::create_directory(dir_ / "dir.txt");
  std::string err;
  EXPECT_EQ(classPathOf(R"(["a.jar","missing.txt","dir.txt","z.jar"])", &err),
            (Strings{"a.jar", "z.jar"}));
  EXPECT_EQ(err,
            "Warning: failed to read class path file missing.txt\n"
            "Warning: failed to read class path file dir.txt\n");
}

}  // namespace
