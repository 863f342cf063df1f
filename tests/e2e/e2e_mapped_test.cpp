// Configuration and class-path argument files that fill their last memory page exactly: the
// launcher maps them, and the text must end where the file ends.

#include "e2e_support.h"

namespace {

using e2e::Bundle;
using e2e::lines;

/// text padded with blanks before its last byte to exactly size bytes.
std::string padded(const std::string& text, size_t size) {
  std::string out = text.substr(0, text.size() - 1);
  out.append(size - text.size(), ' ');
  return out + text.back();
}

TEST(MappedFileTest, FilesThatFillWholePages) {
  // The sizes of a page on the usual kernels, and a multiple of each.
  for (const size_t size : {size_t{4096}, size_t{16384}, size_t{65536}, size_t{3 * 65536}}) {
    SCOPED_TRACE(size);
    Bundle bundle;
    bundle.copyFixture("fixtures.jar", "app.jar");
    bundle.linkJvm();
    // The closing brace is the file's last byte; so is the last entry's last byte.
    bundle.writeConfig(padded(
        R"({"classPath": ["app.jar", "libs.txt", "z.jar"], "mainClass": "ScaleProbe"})", size));
    const std::string head = "-classpath lib/a.jar:lib/";
    std::string list = head + std::string(size - head.size() - 4, 'b') + ".jar";
    ASSERT_EQ(list.size(), size);
    bundle.write("libs.txt", list);
    E2E_EXPECT_RUN(bundle.run({}), 0,
                   lines({"entries 4", "first [app.jar]", "last [z.jar]", "properties 0 right 0",
                          "inputs 0", "args 0"}),
                   "");
    // The entry that ends the argument file, as the JVM got it.
    Bundle last;
    last.copyFixture("fixtures.jar", "app.jar");
    last.linkJvm();
    last.writeConfig(
        padded(R"({"classPath": ["app.jar", "libs.txt"], "mainClass": "ScaleProbe"})", size));
    last.write("libs.txt", list);
    E2E_EXPECT_RUN(
        last.run({}), 0,
        lines({"entries 3", "first [app.jar]", "last [" + list.substr(list.rfind(':') + 1) + "]",
               "properties 0 right 0", "inputs 0", "args 0"}),
        "");
  }
}

TEST(MappedFileTest, NamedPipes) {
  // Files that cannot be mapped are read as before: the writer of a named pipe writes its text
  // once, to the one reader.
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
                 lines({"entries 3", "first [app.jar]", "last [z.jar]", "properties 0 right 0",
                        "inputs 0", "args 0"}),
                 "");
}

}  // namespace
