// Large launches: many class path entries, JVM options and arguments, a class-path argument file
// of a megabyte, and a deeply nested configuration file.

#include "e2e_support.h"

namespace {

using e2e::Bundle;
using e2e::lines;

/// A bundle that runs ScaleProbe from app.jar.
void makeScaleApp(const Bundle& bundle) {
  bundle.copyFixture("fixtures.jar", "app.jar");
  bundle.linkJvm();
}

TEST(ScaleTest, ManyEntriesOptionsAndArguments) {
  Bundle bundle;
  makeScaleApp(bundle);
  std::vector<std::string> classPath = {"app.jar"};
  // Counting starts at 1 because app.jar is entry 0, which makes 10000 entries ending in
  // lib/e9999.jar. The test creates none of these files, so only app.jar can supply classes.
  for (int i = 1; i < 10000; ++i) classPath.push_back("lib/e" + std::to_string(i) + ".jar");
  std::vector<std::string> vmArgs;
  for (int i = 0; i < 1000; ++i)
    vmArgs.push_back("-Dkelvo.p" + std::to_string(i) + "=" + std::to_string(i));
  bundle.writeConfig("{\"classPath\": " + e2e::jsonArray(classPath) +
                     ", \"mainClass\": \"ScaleProbe\", \"vmArgs\": " + e2e::jsonArray(vmArgs) +
                     "}");
  std::vector<std::string> args;
  for (int i = 0; i < 10000; ++i) args.push_back("a" + std::to_string(i));
  E2E_EXPECT_RUN(bundle.run(args), 0,
                 lines({"entries 10000", "first [app.jar]", "last [lib/e9999.jar]",
                        "properties 1000 right 1000", "inputs 1000", "args 10000"}),
                 "");
}

TEST(ScaleTest, MegabyteArgumentFile) {
  Bundle bundle;
  makeScaleApp(bundle);
  bundle.writeConfig(
      R"({"classPath": ["app.jar", "big.txt", "tail.jar"], "mainClass": "ScaleProbe",
          "vmArgs": ["-Dkelvo.p0=0"]})");
  // Tokens before the marker are skipped; the list is one token of more than a megabyte.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "-Dnoise" + std::to_string(i) + " ";
  text += "\n-classpath ";
  const int entries = 50000;
  char entry[32];
  // Each entry is 21 characters, so the list alone is 50000 * 21 = 1050000 bytes, just above the
  // 1048576 checked below. Lowering the count or shortening the name can bring the text under that
  // limit. The last entry also ends in ':', which must not count as an empty entry: the expected
  // total is app.jar + 50000 + tail.jar = 50002.
  for (int i = 0; i < entries; ++i) {
    snprintf(entry, sizeof entry, "lib/entry-%06d.jar:", i);
    text += entry;
  }
  // A second -classpath in the same file must be ignored, since the expected count leaves no room
  // for never.jar.
  text += "\n-classpath never.jar\n";
  ASSERT_GT(text.size(), 1u << 20);
  bundle.write("big.txt", text);
  E2E_EXPECT_RUN(bundle.run({}), 0,
                 lines({"entries " + std::to_string(entries + 2), "first [app.jar]",
                        "last [tail.jar]", "properties 1 right 1", "inputs 1", "args 0"}),
                 "");
}

TEST(ScaleTest, DeeplyNestedConfiguration) {
  // Deep enough that a parser recursing once per level would be likely to exhaust its stack.
  const size_t depth = 1000000;
  const std::string nested = std::string(depth, '[') + std::string(depth, ']');
  {
    // Nesting in a member that the launcher ignores.
    Bundle bundle;
    e2e::makeApp(bundle);
    // The nested value comes first, so the parser has to get past it to reach the members the
    // launch needs.
    bundle.writeConfig(R"({"deep": )" + nested +
                       R"(, "classPath": ["app.jar"], "mainClass": "Probe"})");
    e2e::ProbeView view;
    view.userDir = bundle.dir();
    E2E_EXPECT_RUN(bundle.run({}), 0, e2e::probeOutput(view), "");
  }
  {
    Bundle bundle;
    e2e::makeApp(bundle);
    // The text is well-formed JSON, so the error must concern the type of the root and not the
    // depth.
    bundle.writeConfig(nested);
    E2E_EXPECT_RUN(bundle.run({}), 1, "",
                   "Error: config root must be a JSON object: config.json\n");
  }
  {
    Bundle bundle;
    e2e::makeApp(bundle);
    // The text before the brackets is 14 characters long, so the input ends after 1000014 and the
    // error is reported one column further, at 1000015.
    bundle.writeConfig(R"({"classPath": )" + std::string(depth, '['));
    E2E_EXPECT_RUN(bundle.run({}), 1, "",
                   "config.json:1:1000015: unexpected end of input\n"
                   "Error: failed to load configuration: config.json\n");
  }
}

}  // namespace
