// Several programs in one bundle: further launchers (hard links and copies of the first) named in
// "launchers", each with its own main class, JVM options, arguments and working directory, and
// the class path of the top level.

#include "e2e_support.h"

namespace {

using e2e::Bundle;
using e2e::lines;
using e2e::probeOutput;
using e2e::ProbeView;

namespace fs = e2e::fs;

/// The bundle "suite": its launcher, hard links of it named "second" and "fourth", a copy named
/// "third" and a copy named "plain", which the configuration does not name.
class Suite {
 public:
  Suite() : bundle_("suite") {
    bundle_.copyFixture("fixtures.jar", "app.jar");
    bundle_.copyFixture("Quelbrook.jar", "Quelbrook.jar");
    bundle_.linkJvm();
    bundle_.write("input.txt", "the bundle's input");
    bundle_.writeConfig(R"({
      "classPath": ["app.jar", "Quelbrook.jar"],
      "mainClass": "Probe",
      "vmArgs": ["-Dkelvo.top=1"],
      "arguments": ["top"],
      "launchers": {
        "second": {"mainClass": "UserDir", "workingDirectory": "caller", "arguments": ["input.txt"]},
        "third": {"mainClass": "Probe", "vmArgs": ["-Dkelvo.third=$APPDIR", "-Xss2m"],
                  "arguments": ["t1", "t 2"], "classPath": ["ignored.jar"]},
        "fourth": {"mainClass": "net.velmora.launcher.Launcher"},
        "kelvo": "not an object, and no launcher of that name"
      }
    })");
    fs::create_hard_link(bundle_.exe(), bundle_.path("second"));
    fs::create_hard_link(bundle_.exe(), bundle_.path("fourth"));
    fs::copy_file(bundle_.exe(), bundle_.path("third"));
    fs::copy_file(bundle_.exe(), bundle_.path("plain"));
    for (const char* name : {"third", "plain"})
      fs::permissions(bundle_.path(name), fs::perms::owner_all, fs::perm_options::add);
    elsewhere_.write("input.txt", "the user's input");
  }

  const Bundle& bundle() const { return bundle_; }
  const e2e::TempDir& elsewhere() const { return elsewhere_; }

 private:
  Bundle bundle_;
  e2e::TempDir elsewhere_;
};

/// Probe's output in the bundle for args and the JVM options inputs (kelvo.* among them shown as
/// properties, sorted).
std::string probeIn(const Suite& suite, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& properties,
                    const std::vector<std::string>& inputs) {
  ProbeView view;
  view.args = args;
  view.classPath = "app.jar:Quelbrook.jar";
  view.userDir = suite.bundle().dir();
  view.properties = properties;
  view.inputs = inputs;
  return probeOutput(view);
}

TEST(LaunchersTest, EachNameRunsItsEntry) {
  Suite suite;
  const std::string dir = suite.bundle().dir();
  const std::string top = probeIn(suite, {"top"}, {{"kelvo.top", "1"}}, {"-Dkelvo.top=1"});
  const std::string third =
      probeIn(suite, {"t1", "t 2"}, {{"kelvo.third", dir}}, {"-Dkelvo.third=" + dir, "-Xss2m"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"suite", {}, top},
      {"second",
       {},
       "user.dir [" + suite.elsewhere().dir() + "]\nfile input.txt [the user's input]\n"},
      {"third", {}, third},
      // Its own main class with the top level's options; its argument replaces the top level's.
      {"fourth",
       {"x"},
       "Quelbrook started\nclass.path [app.jar:Quelbrook.jar]\ninput [-Dkelvo.top=1]\narg [x]\n"},
      {"plain", {}, top},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string exe = suite.bundle().path(c.name);
    const std::string link = suite.elsewhere().path(std::string("link-to-") + c.name);
    fs::create_symlink(exe, link);
    // By path, from the bundle and from elsewhere, and through a link named otherwise.
    E2E_EXPECT_RUN(Bundle::runAs(exe, c.args, dir), 0,
                   std::string(c.name) == "second"
                       ? "user.dir [" + dir + "]\nfile input.txt [the bundle's input]\n"
                       : c.out,
                   "");
    E2E_EXPECT_RUN(Bundle::runAs(exe, c.args, suite.elsewhere().dir()), 0, c.out, "");
    E2E_EXPECT_RUN(Bundle::runAs(link, c.args, suite.elsewhere().dir()), 0, c.out, "");
  }
}

// A symbolic link keeps the name of the file it points to: one named "third" that points to
// the first launcher runs the top level.
TEST(LaunchersTest, ALinkKeepsItsTargetsName) {
  Suite suite;
  const std::string link = suite.elsewhere().path("third");
  fs::create_symlink(suite.bundle().exe(), link);
  E2E_EXPECT_RUN(Bundle::runAs(link, {}, suite.elsewhere().dir()), 0,
                 probeIn(suite, {"top"}, {{"kelvo.top", "1"}}, {"-Dkelvo.top=1"}), "");
}

// The entry's members replace the top level's; the command line still comes first.
TEST(LaunchersTest, CommandLineOverTheEntry) {
  Suite suite;
  const std::string dir = suite.bundle().dir();
  const std::string third = suite.bundle().path("third");
  E2E_EXPECT_RUN(Bundle::runAs(third, {"a"}, dir), 0,
                 probeIn(suite, {"a"}, {{"kelvo.third", dir}}, {"-Dkelvo.third=" + dir, "-Xss2m"}),
                 "");
  E2E_EXPECT_RUN(Bundle::runAs(third, {"-c", "-J", "-Dkelvo.j=1", "--", "b"}, dir), 0,
                 probeIn(suite, {"b"}, {{"kelvo.j", "1"}}, {"-Dkelvo.j=1"}), "");
  E2E_EXPECT_RUN(
      Bundle::runAs(third, {"-c", "-v"}, dir), 0,
      lines({"Using launcher entry third ...", "Changing working directory to " + dir + " ...",
             "Loading JVM runtime library ...", "Passing VM options ...",
             "  # -Dkelvo.third=" + dir, "  # -Xss2m", "Creating Java VM ...",
             "Passing command line arguments ...", "  # t1", "  # t 2", "Loading main class ...",
             "Invoking static Probe.main() function ..."}) +
          probeIn(suite, {"t1", "t 2"}, {{"kelvo.third", dir}},
                  {"-Dkelvo.third=" + dir, "-Xss2m"}) +
          "Destroyed Java VM ...\n",
      "");
}

// An entry may name only some members; a top level without mainClass serves an entry that has one.
TEST(LaunchersTest, MembersNotNamedComeFromTheTopLevel) {
  struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> options;  // after the class path, before sun.java.command
    std::string command;
  } cases[] = {
      {"mainClass only",
       R"({"classPath": ["a.jar"], "mainClass": "Top", "vmArgs": ["-Dtop"], "arguments": ["t"],
           "launchers": {"kelvo": {"mainClass": "Own"}}})",
       {"-Dtop"},
       "Own t"},
      {"vmArgs only",
       R"({"classPath": ["a.jar"], "mainClass": "Top", "vmArgs": ["-Dtop"],
           "launchers": {"kelvo": {"vmArgs": ["-Down", "-Down2"]}}})",
       {"-Down", "-Down2"},
       "Top"},
      {"empty vmArgs and arguments",
       R"({"classPath": ["a.jar"], "mainClass": "Top", "vmArgs": ["-Dtop"], "arguments": ["t"],
           "launchers": {"kelvo": {"vmArgs": [], "arguments": []}}})",
       {},
       "Top"},
      {"an empty entry",
       R"({"classPath": ["a.jar"], "mainClass": "Top", "launchers": {"kelvo": {}}})",
       {},
       "Top"},
      {"no top-level mainClass",
       R"({"classPath": ["a.jar"], "launchers": {"kelvo": {"mainClass": "Own"}}})",
       {},
       "Own"},
      {"other entries not looked at",
       R"({"classPath": ["a.jar"], "mainClass": "Top",
           "launchers": {"other": 1, "kelvo2": {"mainClass": 2}}})",
       {},
       "Top"},
      {"an empty object",
       R"({"classPath": ["a.jar"], "mainClass": "Top", "launchers": {}})",
       {},
       "Top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    bundle.writeConfig(c.config);
    E2E_LINK_STANDIN(bundle, "create_fails");
    std::string out =
        "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010008 nOptions 0 ignoreUnrecognized 1\n"
        "standin: options null\n"
        "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010001 gives javaStackSize 1572864\n"
        "standin: JNI_CreateJavaVM version 0x00010008 nOptions " +
        std::to_string(c.options.size() + 2) +
        " ignoreUnrecognized 1\nstandin: option 0 [-Djava.class.path=a.jar]\n";
    for (size_t i = 0; i < c.options.size(); ++i)
      out += "standin: option " + std::to_string(i + 1) + " [" + c.options[i] + "]\n";
    out += "standin: option " + std::to_string(c.options.size() + 1) +
           " [-Dsun.java.command=" + c.command +
           "]\nstandin: thread stack 1572864 on a thread of its own\n";
    E2E_EXPECT_RUN(bundle.run({}), 1, out, "Error: failed to create Java VM!\n");
  }
}

TEST(LaunchersTest, BadForms) {
  const std::string entry = "Error: 'launchers' entry 'kelvo'";
  struct Case {
    const char* launchers;  // the member's value
    std::string err;
  } cases[] = {
      {"[]", "Error: 'launchers' is not an object in config!"},
      {R"("kelvo")", "Error: 'launchers' is not an object in config!"},
      {"null", "Error: 'launchers' is not an object in config!"},
      {R"({"kelvo": "Main"})", entry + " is not an object in config!"},
      {R"({"kelvo": ["Main"]})", entry + " is not an object in config!"},
      {R"({"kelvo": null})", entry + " is not an object in config!"},
      {R"({"kelvo": {"mainClass": 1}})", entry + ": 'mainClass' is not a string in config!"},
      {R"({"kelvo": {"mainClass": "a\u0000b"}})",
       entry + ": 'mainClass' contains a NUL character in config!"},
      {R"({"kelvo": {"vmArgs": "-Xss2m"}})", entry + ": 'vmArgs' is not an array in config!"},
      {R"({"kelvo": {"vmArgs": ["-Xss2m", 2]}})",
       entry + ": 'vmArgs' element 1 is not a string in config!"},
      {R"({"kelvo": {"vmArgs": ["\u0000"]}})",
       entry + ": 'vmArgs' element 0 contains a NUL character in config!"},
      {R"({"kelvo": {"arguments": {}}})", entry + ": 'arguments' is not an array in config!"},
      {R"({"kelvo": {"arguments": [true]}})",
       entry + ": 'arguments' element 0 is not a string in config!"},
      {R"({"kelvo": {"workingDirectory": "here"}})",
       entry + ": 'workingDirectory' must be \"bundle\" or \"caller\" in config!"},
      {R"({"kelvo": {"workingDirectory": 0}})",
       entry + ": 'workingDirectory' must be \"bundle\" or \"caller\" in config!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launchers);
    Bundle bundle;
    bundle.writeConfig(std::string(R"({"classPath": [], "mainClass": "M", "launchers": )") +
                       c.launchers + "}");
    // The entry is checked whole, whatever the command line replaces.
    E2E_EXPECT_RUN(bundle.run({}), 1, "", c.err + "\n");
    E2E_EXPECT_RUN(bundle.run({"-c", "-J", "-Xss2m", "--", "x"}), 1, "", c.err + "\n");
  }
  // The key is named as it is written.
  Bundle odd("my app");
  odd.writeConfig(R"({"classPath": [], "mainClass": "M", "launchers": {"my app": 5}})");
  E2E_EXPECT_RUN(odd.run({}), 1, "",
                 "Error: 'launchers' entry 'my app' is not an object in config!\n");
}

}  // namespace
