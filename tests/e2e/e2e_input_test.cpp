// What the launcher takes in: arguments and main class names that are no valid UTF-8, compared
// with what the java launcher makes of them; NUL characters in the configuration; configuration
// and argument files that are too large or endless, or that come through a pipe.

#include <iterator>

#include "e2e_support.h"

namespace {

using e2e::Bundle;
using e2e::probeOutput;
using e2e::ProbeView;

/// Runs the java launcher of the runtime under test (under the emulator, when there is one) in a
/// UTF-8 locale, whatever the locale of the tests.
e2e::RunResult runJava(const std::vector<std::string>& args, const std::string& cwd) {
  e2e::ScopedEnv locale("LC_ALL", "C.UTF-8");
  return e2e::runProcess(e2e::javaCommand(args), cwd, e2e::launchTimeout());
}

/// The lines of text.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) out.push_back(line);
  return out;
}

struct Utf8Form {
  const char* name;
  std::string text;
};

/// Malformed byte sequences, each between two ASCII characters, and some at the very end.
const Utf8Form kMalformedForms[] = {
    {"two bytes truncated in the middle", "a\xC3z"},
    {"two bytes truncated at the end", "a\xC3"},
    {"three bytes, one missing, in the middle", "\xE2\xA9 ok"},
    {"three bytes, one missing, at the end", "a\xE2\x82"},
    {"three bytes, two missing, at the end", "a\xE2"},
    {"four bytes, one missing, in the middle", "a\xF0\x9F\x98z"},
    {"four bytes, two missing, in the middle", "a\xF0\x9Fz"},
    {"four bytes, one missing, at the end", "a\xF0\x9F\x98"},
    {"four bytes, three missing, at the end", "a\xF0"},
    {"truncated before a valid sequence", "\xF0\x9F\xF0\x9F\x98\x80"},
    {"overlong NUL", "a\xC0\x80z"},
    {"overlong two bytes", "a\xC1\xBFz"},
    {"overlong three bytes", "a\xE0\x80\xAFz"},
    {"overlong three bytes at the end", "a\xE0\x9F"},
    {"overlong four bytes", "a\xF0\x8F\xBF\xBFz"},
    {"high surrogate in UTF-8", "a\xED\xA0\x80z"},
    {"low surrogate in UTF-8", "a\xED\xBF\xBFz"},
    {"surrogate pair in UTF-8", "a\xED\xA0\xBD\xED\xB8\x80z"},
    {"surrogate truncated in the middle", "a\xED\xA0z"},
    {"surrogate truncated at the end", "a\xED\xA0"},
    {"just beyond U+10FFFF", "a\xF4\x90\x80\x80z"},
    {"lead F5", "a\xF5\x80\x80\x80z"},
    {"lead F7 at the end", "a\xF7\xBF\xBF"},
    {"stray continuation byte", "a\x80z"},
    {"stray continuation bytes", "\x80\xBF\xBFq"},
    {"continuation after a character", "\xC3\xA9\xA9"},
    {"FE and FF", "a\xFE\xFFz"},
    {"five-byte form",
     "A\xF8\x88\x80\x80\x80"
     "B"},
    {"six-byte form",
     "A\xFC\x84\x80\x80\x80\x80"
     "B"},
    {"mixed with valid text", "\xC3\xA9\xFF\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xB0\x80!"},
};

// Each argument reaches main as the same text as through java in a UTF-8 locale: valid UTF-8 as
// its characters, each malformed part as U+FFFD, and nothing after it lost. All forms go in one
// launch of each.
TEST(InputTest, MalformedUtf8ArgumentsAsJavaSeesThem) {
  Bundle bundle;
  e2e::makeApp(bundle);
  std::vector<std::string> args;
  for (const Utf8Form& form : kMalformedForms) args.push_back(form.text);
  const e2e::RunResult kelvo = bundle.run(args);
  std::vector<std::string> javaArgs = {"-cp", "app.jar", "Probe"};
  javaArgs.insert(javaArgs.end(), args.begin(), args.end());
  const e2e::RunResult java = runJava(javaArgs, bundle.dir());
  ASSERT_EQ(java.status, 0) << java;
  ASSERT_EQ(java.err, "");
  E2E_EXPECT_RUN(kelvo, 0, java.out, "");

  // Row by row, for a readable failure.
  const std::vector<std::string> kelvoLines = splitLines(kelvo.out);
  const std::vector<std::string> javaLines = splitLines(java.out);
  ASSERT_GT(javaLines.size(), args.size());
  ASSERT_GT(kelvoLines.size(), args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    SCOPED_TRACE(kMalformedForms[i].name);
    EXPECT_EQ(kelvoLines[i + 1], javaLines[i + 1]);
  }
  // java itself read the arguments as UTF-8: the forms "\xE2\xA9 ok", "A\xF8\x88\x80\x80\x80B"
  // and "a\xC0\x80z" as the code points below.
  for (const char* codePoints :
       {" {fffd 20 6f 6b}\n", " {41 fffd fffd fffd fffd fffd 42}\n", " {61 fffd fffd 7a}\n"}) {
    EXPECT_NE(java.out.find(codePoints), std::string::npos) << codePoints;
  }
}

/// U+FFFD in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// The main class name is read like an argument: each of these names the class Replacement
// followed by U+FFFD, for Kelvo and for java.
TEST(InputTest, MalformedUtf8MainClassAsJavaSeesIt) {
  // Class files in a directory are found by the file names of the locale's encoding.
  e2e::ScopedEnv locale("LC_ALL", "C.UTF-8");
  Bundle bundle;
  bundle.linkJvm();
  // The fixture ReplacementZZZ, renamed: each name in a class file has its length in front, so
  // three bytes may take the place of three.
  std::ifstream in(e2e::settings().classes + "/ReplacementZZZ.class", std::ios::binary);
  std::string classFile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(classFile.empty());
  for (size_t at = classFile.find("ZZZ"); at != std::string::npos; at = classFile.find("ZZZ", at))
    classFile.replace(at, 3, kReplacement);
  bundle.write("classes/Replacement" + kReplacement + ".class", classFile);

  const std::string expected =
      "main class {52 65 70 6c 61 63 65 6d 65 6e 74 fffd} with 1 argument(s)\n";
  const Utf8Form names[] = {
      {"U+FFFD itself", "Replacement" + kReplacement},
      {"FF", "Replacement\xFF"},
      {"surrogate in UTF-8", "Replacement\xED\xA0\x80"},
      {"truncated at the end", "Replacement\xE2\x82"},
      {"overlong lead at the end", "Replacement\xC0"},
  };
  for (const Utf8Form& name : names) {
    SCOPED_TRACE(name.name);
    bundle.writeConfig("{\"classPath\": [\"classes\"], \"mainClass\": \"" + name.text + "\"}");
    E2E_EXPECT_RUN(bundle.run({"x"}), 0, expected, "");
    E2E_EXPECT_RUN(runJava({"-cp", "classes", name.text, "x"}, bundle.dir()), 0, expected, "");
  }
}

// A NUL character would end the C string that the JVM is given, and silently drop the rest.
TEST(InputTest, NulCharacterInTheConfiguration) {
  struct Case {
    const char* name;
    std::string config;
    std::string libs;  // libs.txt, when not empty
    std::string err;
  } cases[] = {
      {"class path entry", R"({"classPath": ["x\u0000y", "app.jar"], "mainClass": "Probe"})", "",
       "Error: 'classPath' element 0 contains a NUL character in config!\n"},
      {"class path entry at the end",
       R"({"classPath": ["app.jar", "lib\u0000"], "mainClass": "Probe"})", "",
       "Error: 'classPath' element 1 contains a NUL character in config!\n"},
      {"main class", R"({"classPath": ["app.jar"], "mainClass": "Probe\u0000Junk"})", "",
       "Error: 'mainClass' contains a NUL character in config!\n"},
      {"vmArgs",
       R"({"classPath": ["app.jar"], "mainClass": "Probe", "vmArgs": ["-Dkelvo.p=keep\u0000lost"]})",
       "", "Error: 'vmArgs' element 0 contains a NUL character in config!\n"},
      {"argument file list", R"({"classPath": ["app.jar", "libs.txt"], "mainClass": "Probe"})",
       std::string("-classpath a.jar\0:b.jar\n", 24),
       "Error: class path file contains a NUL byte: libs.txt\n"},
      {"argument file before the marker",
       R"({"classPath": ["app.jar", "libs.txt"], "mainClass": "Probe"})",
       std::string("-cp x\0 -classpath a.jar\n", 24),
       "Error: class path file contains a NUL byte: libs.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    e2e::makeApp(bundle);
    bundle.writeConfig(c.config);
    if (!c.libs.empty()) bundle.write("libs.txt", c.libs);
    E2E_EXPECT_RUN(bundle.run({"a"}), 1, "", c.err);
  }
}

// Endless and huge files are refused at the size limit: the launch ends soon, without loading
// the JVM, in bounded memory.
TEST(InputTest, FilesPastTheSizeLimit) {
  const std::string configTooLarge =
      "Error: configuration file is larger than 64 MiB: config.json\n";
  const std::string libsTooLarge = "Error: class path file is larger than 64 MiB: libs.txt\n";
  const std::uintmax_t sparse = std::uintmax_t{20} << 30;
  struct Case {
    const char* name;
    const char* file;
    std::uintmax_t size;  // a sparse file of this size, or 0 for a link to /dev/zero
    std::string err;
  } cases[] = {
      {"config.json linked to /dev/zero", "config.json", 0, configTooLarge},
      {"sparse config.json of 20 GiB", "config.json", sparse, configTooLarge},
      {"argument file linked to /dev/zero", "libs.txt", 0, libsTooLarge},
      {"sparse argument file of 20 GiB", "libs.txt", sparse, libsTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    e2e::makeApp(bundle);
    bundle.writeConfig(R"({"classPath": ["app.jar", "libs.txt"], "mainClass": "Probe"})");
    const std::string path = bundle.path(c.file);
    e2e::fs::remove(path);
    if (c.size == 0) {
      e2e::fs::create_symlink("/dev/zero", path);
    } else {
      bundle.write(c.file, "");
      e2e::fs::resize_file(path, c.size);
    }
    std::vector<std::string> argv = e2e::settings().emulator;
    argv.push_back(bundle.exe());
    const double start = e2e::monotonicSeconds();
    const e2e::RunResult r = e2e::runProcess(argv, "", e2e::launchTimeout());
    const double seconds = e2e::monotonicSeconds() - start;
    E2E_EXPECT_RUN(r, 1, "", c.err);
    // Before the limit, /dev/zero grew the process by gigabytes within seconds.
    EXPECT_GT(r.maxRssKiB, 0);
    EXPECT_LT(r.maxRssKiB, 1L << 20) << "KiB";
    RecordProperty(std::string(c.name) + " max RSS KiB", std::to_string(r.maxRssKiB));
    RecordProperty(std::string(c.name) + " seconds", std::to_string(seconds));
  }
}

// A configuration that reports no size, such as a pipe, is read to its end.
TEST(InputTest, ConfigurationFromAPipe) {
  struct Case {
    const char* name;
    std::string config;
  } cases[] = {
      {"small", R"({"classPath": ["app.jar"], "mainClass": "Probe"})"},
      {"read in many pieces", R"({"padding": ")" + std::string(1 << 20, 'p') +
                                  R"(", "classPath": ["app.jar"], "mainClass": "Probe"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    e2e::makeApp(bundle);
    bundle.write("piped.json", c.config);
    // The launcher (with the emulator before it) comes in as "$@".
    std::vector<std::string> argv = {"bash", "-c", "exec \"$@\" -c --config=<(cat piped.json) -- x",
                                     "bash"};
    argv.insert(argv.end(), e2e::settings().emulator.begin(), e2e::settings().emulator.end());
    argv.push_back(bundle.exe());
    ProbeView view;
    view.args = {"x"};
    view.userDir = bundle.dir();
    E2E_EXPECT_RUN(e2e::runProcess(argv, bundle.dir(), e2e::launchTimeout()), 0, probeOutput(view),
                   "");
  }
}

// Named pipes are read to their end: the writer of each writes its text once, to the one reader.
TEST(InputTest, NamedPipes) {
  Bundle bundle;
  bundle.copyFixture("fixtures.jar", "app.jar");
  bundle.linkJvm();
  bundle.write("config.txt",
               R"({"classPath": ["app.jar", "libs.txt"], "mainClass": "ScaleProbe"})");
  bundle.write("list.txt", "-classpath lib/a.jar:z.jar\n");
  // The launcher (with the emulator before it) comes in as "$@".
  std::vector<std::string> argv = {
      "bash", "-c",
      "mkfifo config.json libs.txt && { cat config.txt > config.json & cat list.txt > libs.txt & "
      "exec \"$@\"; }",
      "bash"};
  argv.insert(argv.end(), e2e::settings().emulator.begin(), e2e::settings().emulator.end());
  argv.push_back(bundle.exe());
  E2E_EXPECT_RUN(e2e::runProcess(argv, bundle.dir(), e2e::launchTimeout()), 0,
                 e2e::lines({"entries 3", "first [app.jar]", "last [z.jar]", "properties 0 right 0",
                             "inputs 0", "args 0"}),
                 "");
}

}  // namespace
