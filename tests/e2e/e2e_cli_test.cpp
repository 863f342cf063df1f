// The command line: pass-through mode, the option mode with each form of each option, the help
// text, the parser's error messages and the progress lines of -v.

#include <algorithm>

#include "e2e_support.h"
#include "launcher_help.h"

namespace {

using e2e::Bundle;
using e2e::lines;
using e2e::probeOutput;
using e2e::ProbeView;

using test_support::launcherHelp;

/// Probe's view of a run in the bundle with the given arguments and JVM options, where every
/// -Dkelvo.name=value option shows as a property.
ProbeView viewOf(const Bundle& bundle, const std::vector<std::string>& args,
                 const std::vector<std::string>& inputs = {}) {
  // The view starts from ProbeView's defaults, and only what the caller passes changes it. A run
  // that adds anything else to the program's arguments or to the JVM's input options therefore
  // fails the comparison.
  ProbeView view;
  view.args = args;
  view.userDir = bundle.dir();
  view.inputs = inputs;
  for (const std::string& input : inputs) {
    // Calling rfind with position 0 tests for a prefix. Options outside the kelvo. namespace still
    // count as inputs but are not expected as properties.
    if (input.rfind("-Dkelvo.", 0) != 0) continue;
    size_t equals = input.find('=');
    // The first '=' splits the option, so a value may hold more of them: "-Dkelvo.b=x=y" has it at
    // index 9, which gives the name "kelvo.b" and the value "x=y". Without one, equals is npos,
    // the huge length is cut at the end of the string and "-Dkelvo.c" gives "kelvo.c" with an
    // empty value.
    view.properties.emplace_back(input.substr(2, equals - 2),
                                 equals == std::string::npos ? "" : input.substr(equals + 1));
  }
  // Inputs stay in command-line order, but properties are compared in sorted order, so a case may
  // list its -D options in whatever order it needs.
  std::sort(view.properties.begin(), view.properties.end());
  return view;
}

// Help needs neither a configuration file nor a runtime.
TEST(CliTest, Help) {
  // Parsing stops at the help option. That is why "--bogus" and a -J without a value raise no
  // error after it, why -v prints no progress lines, and why a --cwd that does not exist is never
  // entered. Help counts as a failed run: status 1, with the text on standard output and nothing
  // on standard error.
  struct Case {
    std::vector<std::string> args;
    std::string exeName = "kelvo";
  } cases[] = {
      {{"-c", "-h"}},
      {{"-c", "--help"}},
      {{"-c", "-?"}},
      {{"--cli", "--help"}},
      {{"-c", "-h=1"}},
      {{"-c", "-v", "-h"}},
      {{"-c", "-hv"}},
      {{"-c", "-h", "--bogus", "-J"}},
      {{"-c", "--cwd=/no/such/dir", "--config=none.json", "-J", "-Xmx1g", "-h", "--", "a"}},
      {{"-c", "-h"}, "quelbrook"},
      {{"-c", "-?"}, "my app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " as " + c.exeName);
    Bundle bundle(c.exeName);
    E2E_EXPECT_RUN(bundle.run(c.args), 1, launcherHelp(c.exeName), "");
  }
}

// /proc/self/exe names the file behind a link, so the usage names the launcher, not the link.
TEST(CliTest, HelpThroughALinkNamesTheTarget) {
  // The link gets a name of its own, "start-app", in another directory. A usage text built from
  // argv[0] would show that name and fail the comparison with "quelbrook".
  Bundle bundle("quelbrook");
  e2e::TempDir elsewhere;
  std::string link = elsewhere.path("start-app");
  e2e::fs::create_symlink(bundle.exe(), link);
  E2E_EXPECT_RUN(Bundle::runAs(link, {"-c", "--help"}, elsewhere.dir()), 1,
                 launcherHelp("quelbrook"), "");
}

// Option mode needs a first argument that is exactly "-c" or "--cli". These cases come close to
// it: a different case, a blank before or after, a grouped letter, a value, or the marker in
// second place. All of them must reach the program untouched, "--" included, and "-J -Xmx1g" must
// arrive as two program arguments and not as a JVM option.
TEST(CliTest, PassThroughKeepsEveryArgument) {
  const std::vector<std::string> cases[] = {
      {"app.jar", "--foo", "-c"},
      {"-cv"},
      {"--cli=1"},
      {"-h"},
      {"--help"},
      {"-v", "--", "x"},
      {"-C"},
      {"--CLI"},
      {" -c"},
      {"-c "},
      {"--", "-c"},
      {"-J", "-Xmx1g"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    Bundle bundle;
    e2e::makeApp(bundle);
    // No inputs are passed to viewOf, so the run also fails if the launcher takes one of the
    // arguments for a JVM option.
    E2E_EXPECT_RUN(bundle.run(args), 0, probeOutput(viewOf(bundle, args)), "");
  }
}

TEST(CliTest, OptionForms) {
  // The args go to the launcher, javaArgs are what main() must receive, and inputs are the JVM
  // options expected from -J. Empty inputs mean that no -J is given and the file's vmArgs apply.
  // Cases that switch verbose on also clear it again with 0, because progress lines would
  // otherwise appear in the output, which is compared whole.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> javaArgs;
    std::vector<std::string> inputs;
  } cases[] = {
      {"-c alone", {"-c"}, {}, {}},
      {"--cli alone", {"--cli"}, {}, {}},
      {"-- ends the options", {"-c", "--", "a", "-b", "--"}, {"a", "-b", "--"}, {}},
      {"the program's own -c after --", {"-c", "--", "-c", "x"}, {"-c", "x"}, {}},
      {"the program's own --cli after --", {"--cli", "--", "--cli"}, {"--cli"}, {}},
      {"an operand ends the options", {"-c", "foo", "--bar", "-v"}, {"foo", "--bar", "-v"}, {}},
      {"a lone dash is an operand", {"-c", "-", "x"}, {"-", "x"}, {}},
      {"--cli=0 keeps option mode", {"-c", "--cli=0", "--", "a"}, {"a"}, {}},
      {"-c repeated", {"-c", "-c", "--cli=1", "a"}, {"a"}, {}},
      {"--verbose=0", {"-c", "--verbose=0", "a"}, {"a"}, {}},
      {"-v cleared again", {"-c", "-v", "--verbose=0", "a"}, {"a"}, {}},
      {"-v=0", {"-c", "-v=0", "a"}, {"a"}, {}},
      {"--console", {"-c", "--console", "--console=1", "--console=0", "a"}, {"a"}, {}},
      {"--help=0 stops the options without help", {"-c", "--help=0", "-v", "x"}, {"-v", "x"}, {}},
      {"-J forms",
       {"-c", "-J", "-Dkelvo.a=1", "-J=-Dkelvo.b=x=y", "-J", "-Dkelvo.c", "--", "z"},
       {"z"},
       {"-Dkelvo.a=1", "-Dkelvo.b=x=y", "-Dkelvo.c"}},
      {"-J takes the next argument whatever it is",
       {"-c", "-J", "-Dkelvo.dash=--", "-J", "-Dkelvo.v=-v", "x"},
       {"x"},
       {"-Dkelvo.dash=--", "-Dkelvo.v=-v"}},
      {"-J at the end of a group", {"-c", "-vJ=-Dkelvo.a=1", "--verbose=0"}, {}, {"-Dkelvo.a=1"}},
      {"-J after the file's vmArgs would be", {"-c", "-J", "-Dkelvo.cli=1"}, {}, {"-Dkelvo.cli=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    e2e::makeApp(bundle);
    // The file sets a property of its own so that the effect of -J is visible: with one -J or
    // more, kelvo.file must be gone, since those options replace the file's vmArgs and are not
    // added to them.
    bundle.writeConfig(
        R"({"classPath": ["app.jar"], "mainClass": "Probe", "vmArgs": ["-Dkelvo.file=1"]})");
    std::vector<std::string> inputs = c.inputs;
    if (inputs.empty()) inputs = {"-Dkelvo.file=1"};
    E2E_EXPECT_RUN(bundle.run(c.args), 0, probeOutput(viewOf(bundle, c.javaArgs, inputs)), "");
  }
}

// The file that --config names is the one read: each candidate sets its own property.
TEST(CliTest, ConfigOptionForms) {
  // Unlike an ordinary operand, the word after --config is taken as the file name even when it
  // looks like an option, so "-v" and "--" have to exist as files here.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* file;  // the file expected to be read
    std::vector<std::string> javaArgs;
  } cases[] = {
      {"default", {"-c", "a"}, "config.json", {"a"}},
      {"--config FILE", {"-c", "--config", "alt.json", "a"}, "alt.json", {"a"}},
      {"--config=FILE", {"-c", "--config=alt.json", "a"}, "alt.json", {"a"}},
      {"--config takes -v as its file", {"-c", "--config", "-v", "a"}, "-v", {"a"}},
      {"--config takes -- as its file", {"-c", "--config", "--", "a"}, "--", {"a"}},
      {"the last --config wins", {"-c", "--config=-v", "--config", "alt.json"}, "alt.json", {}},
      {"a path below the bundle", {"-c", "--config=sub/c.json"}, "sub/c.json", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    e2e::makeApp(bundle);
    // Every candidate is written for every case. A launcher that picks the wrong file still starts
    // Probe, and the mismatch shows as a different kelvo.file value instead of a missing-file
    // error.
    for (const char* file : {"config.json", "alt.json", "-v", "--", "sub/c.json"})
      bundle.write(file, std::string(R"({"classPath": ["app.jar"], "mainClass": "Probe", )") +
                             R"("vmArgs": ["-Dkelvo.file=)" + file + "\"]}");
    E2E_EXPECT_RUN(bundle.run(c.args), 0,
                   probeOutput(viewOf(bundle, c.javaArgs, {std::string("-Dkelvo.file=") + c.file})),
                   "");
  }
}

// Values of -J as the JVM receives them, through the stand-in that prints its options.
TEST(CliTest, JOptionValuesReachTheJvmUnchanged) {
  // The options are the -J values alone, in command-line order. Duplicates and empty strings must
  // survive: "-J=" and "-J" followed by an empty argument both give one empty option.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> options;
  } cases[] = {
      {{"-c", "-J", "--"}, {"--"}},
      {{"-c", "-J", "-v"}, {"-v"}},
      {{"-c", "-J="}, {""}},
      {{"-c", "-J", ""}, {""}},
      {{"-c", "-J", "-Da", "-J", "-Da", "-J=-Db"}, {"-Da", "-Da", "-Db"}},
      {{"-c", "-J", "a b", "-J", "\xF0\x9F\x98\x80"}, {"a b", "\xF0\x9F\x98\x80"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Bundle bundle;
    // The "-Dfile" entry must not turn up among the printed options, because each case gives at
    // least one -J.
    bundle.writeConfig(R"({"classPath": ["app.jar"], "mainClass": "M", "vmArgs": ["-Dfile"]})");
    E2E_LINK_STANDIN(bundle, "create_fails");
    // The launcher adds two options of its own, the class path in front and sun.java.command at
    // the end, hence the + 2. With three -J values nOptions is 5: option 0 is the class path, 1 to
    // 3 are the values and 4 is the command. No case sets -Xss, so the launcher asks for the
    // default stack size, 1572864, and uses it for the thread.
    std::string out =
        "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010008 nOptions 0 ignoreUnrecognized "
        "1\nstandin: options null\nstandin: JNI_GetDefaultJavaVMInitArgs version 0x00010001 gives "
        "javaStackSize 1572864\nstandin: JNI_CreateJavaVM version 0x00010008 nOptions " +
        std::to_string(c.options.size() + 2) +
        " ignoreUnrecognized 1\nstandin: option 0 [-Djava.class.path=app.jar]\n";
    for (size_t i = 0; i < c.options.size(); ++i)
      out += "standin: option " + std::to_string(i + 1) + " [" + c.options[i] + "]\n";
    out += "standin: option " + std::to_string(c.options.size() + 1) +
           " [-Dsun.java.command=M]\nstandin: thread stack 1572864 on a thread of its own\n";
    E2E_EXPECT_RUN(bundle.run(c.args), 1, out, "Error: failed to create Java VM!\n");
  }
}

// Command-line errors come before anything is read or loaded: the bundle has neither a
// configuration nor a runtime.
TEST(CliTest, Errors) {
  // The first fault from the left ends the parse, so "--bogus" is reported although -h follows it.
  // In a group the message names the single letter: "-vx" gives "-x". A -J takes a value after '='
  // or from the next argument, and only as the last letter of its group, so "-J-Xmx1g" has none.
  // --cwd takes its value only after '=', while --config also accepts the next argument.
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-c", "--foo"}, "Invalid option: --foo"},
      {{"-c", "--foo=bar"}, "Invalid option: --foo"},
      {{"--cli", "--CWD=/"}, "Invalid option: --CWD"},
      {{"-c", "---x"}, "Invalid option: ---x"},
      {{"-c", "--=x"}, "Invalid option: --=x"},
      {{"-c", "-=x"}, "Invalid option: -=x"},
      {{"-c", "-x"}, "Invalid option: -x"},
      {{"-c", "-vx"}, "Invalid option: -x"},
      {{"-c", "-J", "-Xmx1g", "--bogus", "-h"}, "Invalid option: --bogus"},
      {{"-c", "--verbose=yes"}, "Invalid value for option --verbose: yes"},
      {{"-c", "--verbose=2"}, "Invalid value for option --verbose: 2"},
      {{"-c", "--verbose="}, "Invalid value for option --verbose: "},
      {{"-c", "-v=true"}, "Invalid value for option -v: true"},
      {{"-c", "--cli=2"}, "Invalid value for option --cli: 2"},
      {{"-c", "--console=yes"}, "Invalid value for option --console: yes"},
      {{"-c", "--help=x"}, "Invalid value for option --help: x"},
      {{"-c", "-J"}, "Value required after option -J"},
      {{"-c", "-J-Xmx1g"}, "Value required after option -J"},
      {{"-c", "-Jv", "x"}, "Value required after option -J"},
      {{"-c", "-vJ"}, "Value required after option -J"},
      {{"-c", "--cwd"}, "Value required after option --cwd"},
      {{"-c", "--cwd", "/tmp"}, "Value required after option --cwd"},
      {{"-c", "--config"}, "Value required after option --config"},
      {{"-c", "-v", "--config"}, "Value required after option --config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Bundle bundle;
    // Standard output must stay empty even where -v comes before the fault, as in "-c -v
    // --config": progress lines wait until the whole command line is parsed.
    E2E_EXPECT_RUN(bundle.run(c.args), 1, "", std::string(c.err) + "\n");
  }
}

TEST(CliTest, VerboseLines) {
  // The before lines come ahead of the JVM library being loaded, vmLines list the JVM options and
  // argLines the program's arguments, where an empty argument shows as a bare "  # ". The working
  // directory and configuration lines appear only when their option is given. They also appear
  // when -v comes after those options, since they are printed once parsing is done.
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "<dir>" stands for the bundle's directory
    std::vector<std::string> before;
    std::vector<std::string> vmLines;
    std::vector<std::string> argLines;
    std::vector<std::string> javaArgs;
    std::vector<std::string> inputs;
  } cases[] = {
      {"every option",
       {"-c", "-v", "--cwd=<dir>", "--config=config.json", "-J", "-Dkelvo.a=1", "--", "x", ""},
       {"Using working directory <dir> ...", "Using configuration file config.json ...",
        "Changing working directory to <dir> ..."},
       {"  # -Dkelvo.a=1"},
       {"  # x", "  # "},
       {"x", ""},
       {"-Dkelvo.a=1"}},
      {"-v after the values",
       {"-c", "--cwd=<dir>", "--config", "config.json", "--verbose"},
       {"Using working directory <dir> ...", "Using configuration file config.json ...",
        "Changing working directory to <dir> ..."},
       {"  # -Dkelvo.file=1"},
       {},
       {},
       {"-Dkelvo.file=1"}},
      {"empty --cwd",
       {"-c", "-v", "--cwd="},
       {"Using working directory  ..."},
       {"  # -Dkelvo.file=1"},
       {},
       {},
       {"-Dkelvo.file=1"}},
      {"-v in a group with -J",
       {"-c", "-vJ", "-Dkelvo.b=2", "y"},
       {"Changing working directory to <dir> ..."},
       {"  # -Dkelvo.b=2"},
       {"  # y"},
       {"y"},
       {"-Dkelvo.b=2"}},
      {"no vmArgs, no arguments",
       {"--cli", "--verbose=1"},
       {"Changing working directory to <dir> ..."},
       {"  # -Dkelvo.file=1"},
       {},
       {},
       {"-Dkelvo.file=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    e2e::makeApp(bundle);
    bundle.writeConfig(
        R"({"classPath": ["app.jar"], "mainClass": "Probe", "vmArgs": ["-Dkelvo.file=1"]})");
    // Only the first "<dir>" is replaced, so a text may hold one at most; 5 is the length of that
    // marker. The text is taken by value, which leaves the shared case table unchanged.
    auto expand = [&](std::string text) {
      size_t at = text.find("<dir>");
      return at == std::string::npos ? text : text.replace(at, 5, bundle.dir());
    };
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(expand(arg));
    std::vector<std::string> out;
    for (const std::string& line : c.before) out.push_back(expand(line));
    // The fixed lines are interleaved with the case's own lists in launch order. A new progress
    // line in the launcher has to be added here at the same point.
    out.insert(out.end(), {"Loading JVM runtime library ...", "Passing VM options ..."});
    out.insert(out.end(), c.vmLines.begin(), c.vmLines.end());
    out.insert(out.end(), {"Creating Java VM ...", "Passing command line arguments ..."});
    out.insert(out.end(), c.argLines.begin(), c.argLines.end());
    out.insert(out.end(), {"Loading main class ...", "Invoking static Probe.main() function ..."});
    // The run starts in the bundle's directory for the sake of the empty --cwd case: there the
    // launcher changes no directory, and the relative config.json is found only because the
    // process is already in the right place. The closing "Destroyed Java VM ..." must follow the
    // program's own output.
    E2E_EXPECT_RUN(
        bundle.run(args, bundle.dir()), 0,
        lines(out) + probeOutput(viewOf(bundle, c.javaArgs, c.inputs)) + "Destroyed Java VM ...\n",
        "");
  }
}

// The stand-in's own lines fall between the progress lines, at the calls that print them.
TEST(CliTest, VerboseLinesAroundTheJvmCalls) {
  // The -Xss2m option gives the thread stack, 2 * 1024 * 1024 = 2097152, so the line asking for
  // the default stack size is absent. The three options are the class path, -Xss2m and the
  // command, which joins the main class and its argument as "M a". Because creation fails, no line
  // about the main class or about destroying the JVM may follow.
  Bundle bundle;
  bundle.writeConfig(R"({"classPath": ["app.jar"], "mainClass": "M", "vmArgs": ["-Xss2m"]})");
  E2E_LINK_STANDIN(bundle, "create_fails");
  E2E_EXPECT_RUN(bundle.run({"-c", "-v", "a"}), 1,
                 lines({"Changing working directory to " + bundle.dir() + " ...",
                        "Loading JVM runtime library ...",
                        "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010008 nOptions 0 "
                        "ignoreUnrecognized 1",
                        "standin: options null", "Passing VM options ...", "  # -Xss2m",
                        "Creating Java VM ...",
                        "standin: JNI_CreateJavaVM version 0x00010008 nOptions 3 "
                        "ignoreUnrecognized 1",
                        "standin: option 0 [-Djava.class.path=app.jar]",
                        "standin: option 1 [-Xss2m]", "standin: option 2 [-Dsun.java.command=M a]",
                        "standin: thread stack 2097152 on a thread of its own"}),
                 "Error: failed to create Java VM!\n");
}

}  // namespace
