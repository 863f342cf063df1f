// Configuration and class-path argument files mapped by the platform or read by the core: the
// same launch state and the same messages either way, and heap reservations for large inputs.

#include <string>
#include <vector>

#include "kelvo_test_support.h"

namespace {

using Strings = std::vector<std::string>;

class MappingTest : public LauncherTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    fakePlatform.mapFiles = GetParam();
  }
};

TEST_P(MappingTest, LaunchState) {
  // Tokens of every length up to 17 bytes, each ended by another separator, and a list whose
  // entries are as long; control and high bytes other than separators are token bytes.
  static const char separators[] = {' ', '\t', '\n', '\v', '\f', '\r'};
  std::string longTokens;
  for (size_t length = 1; length <= 17; ++length) {
    longTokens += std::string(length, length % 2 ? 'x' : '\x01') + separators[length % 6];
  }
  longTokens += "-classpath\r";
  Strings longEntries;
  for (size_t length = 1; length <= 17; ++length) {
    longEntries.emplace_back(length, length % 3 ? '\xff' : '\x7f');
    longTokens += (length == 1 ? "" : ":") + longEntries.back();
  }
  longTokens += "\v-classpath never.jar\n";
  const struct {
    const char* name;
    std::string config;
    std::string libs;  // libs.txt
    Strings classPath;
    std::string mainClass;
    Strings vmArgs;
  } cases[] = {
      {"Sample",
       R"({"classPath":["Quelbrook.jar"],"mainClass":"net.velmora.launcher.Launcher",)"
       R"("vmArgs":["-Xmx768m","-Xss2m"]})",
       "",
       {"Quelbrook.jar"},
       "net.velmora.launcher.Launcher",
       {"-Xmx768m", "-Xss2m"}},
      {"ArgumentFile",
       R"({"classPath":["app.jar","libs.txt","z.jar"],"mainClass":"a.B"})",
       "-cp x -classpath a.jar::b.jar: -classpath c.jar",
       {"app.jar", "a.jar", "", "b.jar", "z.jar"},
       "a.B",
       {}},
      // The list is the last token, with no line end after it.
      {"ListAtTheEnd", R"({"classPath":["libs.txt"],"mainClass":"a.B"})", "-classpath a.jar:b.jar",
       Strings{"a.jar", "b.jar"}, "a.B", Strings{}},
      {"LongTokens", R"({"classPath":["libs.txt"],"mainClass":"a.B"})", longTokens, longEntries,
       "a.B", Strings{}},
      // Escaped backslashes before u0000 make no NUL character: the strings are taken as they are.
      {"EscapedBackslashBeforeU0000",
       R"({"classPath":["a\\u0000.jar"],"mainClass":"a\\\\u0000B","vmArgs":["-Dx=\\"]})",
       "",
       {"a\\u0000.jar"},
       "a\\\\u0000B",
       {"-Dx=\\"}},
      {"OtherEscapes", R"({"classPath":["\u00e9.jar","\/b.jar"],"mainClass":"a.\u0042"})", "",
       Strings{"\xC3\xA9.jar", "/b.jar"}, "a.B", Strings{}},
      // A NUL byte ends the parser's text.
      {"NulByteEndsTheText",
       std::string(R"({"classPath":[],"mainClass":"a.B"})"
                   "\0}",
                   36),
       "", Strings{}, "a.B", Strings{}},
      // Blanks after the text: the parser's text ends at the file's end.
      {"TrailingBlanks", std::string(R"({"classPath":[],"mainClass":"a.B"})") + "\n\n  \t", "",
       Strings{}, "a.B", Strings{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetLaunchState();
    fakePlatform.mapFiles = GetParam();
    writeFile("config.json", c.config);
    writeFile("libs.txt", c.libs);
    loadConfiguration();
    EXPECT_EQ(classPath, c.classPath);
    EXPECT_EQ(mainClassName, c.mainClass);
    EXPECT_EQ(vmArgs, c.vmArgs);
  }
}

TEST_P(MappingTest, Faults) {
  const struct {
    const char* name;
    std::string config;
    std::string libs;  // libs.txt
    const char* message;
  } cases[] = {
      {"EmptyFile", "", "", "Error: failed to load configuration: config.json\n"},
      {"NulEscapeInTheLastString",
       R"({"vmArgs":["\\"],"classPath":["a.jar","b\u0000.jar"],"mainClass":"a.B"})", "",
       "Error: 'classPath' element 1 contains a NUL character in config!\n"},
      {"NulEscapeAfterAnEscapedBackslash",
       R"({"mainClass":"a.B","classPath":[],"vmArgs":["\\\u0000"]})", "",
       "Error: 'vmArgs' element 0 contains a NUL character in config!\n"},
      {"NulByteInTheArgumentFile", R"({"classPath":["libs.txt"],"mainClass":"a.B"})",
       std::string("-classpath a.jar:b.jar\0", 23),
       "Error: class path file contains a NUL byte: libs.txt\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("config.json", c.config);
    writeFile("libs.txt", c.libs);
    EXPECT_EXIT(loadConfiguration(), testing::ExitedWithCode(1), exactly(c.message));
  }
}

INSTANTIATE_TEST_SUITE_P(MappedOrRead, MappingTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Mapped" : "Read";
                         });

TEST_F(LauncherTest, HeapReservationsCoverTheParseAndTheEntries) {
  // The parser takes a copy of the text and a tape of one word per byte.
  Strings entries;
  std::string list;
  for (int i = 0; i < 10000; ++i) {
    entries.push_back("lib/dependency-" + std::to_string(100000 + i) + ".jar");
    list += (i == 0 ? "" : ":") + entries.back();
  }
  std::string config = R"({"mainClass":"a.B","classPath":[)";
  for (const std::string& entry : entries) config += "\"" + entry + "\",";
  config.back() = ']';
  config += "}";
  writeFile("config.json", config);
  loadConfiguration();
  ASSERT_EQ(fakePlatform.heapReservations.size(), 1u);
  EXPECT_GE(fakePlatform.heapReservations[0], config.size() * (1 + sizeof(size_t)));
  EXPECT_EQ(classPath, entries);

  // The strings of an argument file's entries and their list.
  resetLaunchState();
  writeFile("config.json", R"({"mainClass":"a.B","classPath":["libs.txt"]})");
  writeFile("libs.txt", "-classpath " + list + "\n");
  loadConfiguration();
  ASSERT_EQ(fakePlatform.heapReservations.size(), 2u);
  EXPECT_GE(fakePlatform.heapReservations[1], list.size() + entries.size() * sizeof(std::string));
  EXPECT_EQ(classPath, entries);
}

}  // namespace
