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

TEST_F(ConfigTest, FileTooLargeForMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address space limit breaks AddressSanitizer";
#else
  // A sparse file far larger than the address space left to the process.
  const std::filesystem::path big = dir_ / "config.json";
  writeFile("config.json", "");
  std::filesystem::resize_file(big, std::uintmax_t{1} << 32);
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
#endif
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
