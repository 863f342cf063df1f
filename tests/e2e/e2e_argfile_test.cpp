// Class-path argument files compared with java's own reading of them: the same file given to
// the launcher as a classPath entry and to java as @file gives the JVM the same class path. What
// java would silently drop is refused with an error line instead.

#include "e2e_support.h"

namespace {

using e2e::Bundle;
using e2e::probeOutput;
using e2e::ProbeView;

/// A bundle whose class path is the argument file libs.txt with text, running Probe.
void makeArgumentFileApp(const Bundle& bundle, const std::string& text) {
  e2e::makeApp(bundle);
  bundle.writeConfig(R"({"classPath": ["libs.txt"], "mainClass": "Probe"})");
  bundle.write("libs.txt", text);
}

/// java @libs.txt Probe, in the bundle.
e2e::RunResult runJava(const Bundle& bundle) {
  return e2e::runProcess(e2e::javaCommand({"@libs.txt", "Probe"}), bundle.dir(),
                         e2e::launchTimeout());
}

TEST(ArgumentFileTest, TokensAsJavaReadsThem) {
  // The JVM decodes the class path by the locale of the environment (the UTF-8 row).
  e2e::ScopedEnv locale("LC_ALL", "C.UTF-8");
  struct Case {
    const char* name;
    std::string text;
    std::string classPath;  // java.class.path, under java and the launcher alike
  } cases[] = {
      {"double quotes keep blanks", "-classpath \"app.jar:lib dir/a.jar\"",
       "app.jar:lib dir/a.jar"},
      {"single quotes keep blanks", "-classpath 'app.jar:lib dir/a.jar'", "app.jar:lib dir/a.jar"},
      {"quotes inside a token", "-classpath app.jar:lib/'my libs'/a.jar:\"b c\".jar",
       "app.jar:lib/my libs/a.jar:b c.jar"},
      {"the other quote inside quotes", "-classpath \"app.jar:it's.jar\":'say \"x\".jar'",
       "app.jar:it's.jar:say \"x\".jar"},
      {"escapes inside quotes", "-classpath \"app.jar:a\\\"b:c\\\\d:\\q:t\\tab\"",
       "app.jar:a\"b:c\\d:q:t\tab"},
      {"backslashes outside quotes", "-classpath app.jar:a\\b:c\\\\d", "app.jar:a\\b:c\\\\d"},
      {"a line joined inside quotes", "-classpath \"app.jar:long\\\n    name.jar\"",
       "app.jar:longname.jar"},
      {"a CRLF line joined inside quotes", "-classpath \"app.jar:long\\\r\n\tname.jar\"",
       "app.jar:longname.jar"},
      {"a commented-out line above", "# -classpath old.jar\n-classpath app.jar:new.jar\n",
       "app.jar:new.jar"},
      {"a comment after the list", "-classpath app.jar:a.jar # -classpath b.jar\n",
       "app.jar:a.jar"},
      {"comments between marker and list", "-classpath # the jars:\n# more\napp.jar:a.jar",
       "app.jar:a.jar"},
      {"'#' quoted", "-classpath \"app.jar:c#.jar\"", "app.jar:c#.jar"},
      {"CRLF line ends", "-classpath\r\napp.jar:a.jar\r\n", "app.jar:a.jar"},
      {"blanks, tabs and form feeds", "\t -classpath\f\n\n app.jar:lib/b.jar\t\r\n",
       "app.jar:lib/b.jar"},
      {"the marker quoted", "\"-classpath\" app.jar:a.jar", "app.jar:a.jar"},
      {"a quote unterminated at the end", "-classpath \"app.jar:lib dir/a.jar",
       "app.jar:lib dir/a.jar"},
      {"a quote unterminated at a line end", "-classpath \"app.jar:a b\n", "app.jar:a b"},
      {"-cp", "-cp app.jar:a.jar", "app.jar:a.jar"},
      {"--class-path", "--class-path\napp.jar:a.jar", "app.jar:a.jar"},
      {"--class-path=", "--class-path=app.jar:'lib dir/a.jar'", "app.jar:lib dir/a.jar"},
      {"'#' inside a token before the list", "-Dkelvo.x=a#b -Dkelvo.y=c\n-cp app.jar", "app.jar"},
      {"'#' joining what was quoted to the next token", "'-c'#x\n  p app.jar", "app.jar"},
      {"UTF-8 kept", "-classpath 'app.jar:d\xC3\xA9j\xC3\xA0 vu.jar'",
       "app.jar:d\xC3\xA9j\xC3\xA0 vu.jar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    makeArgumentFileApp(bundle, c.text);
    ProbeView view;
    view.classPath = c.classPath;
    view.userDir = bundle.dir();
    E2E_EXPECT_RUN(runJava(bundle), 0, probeOutput(view), "");
    E2E_EXPECT_RUN(bundle.run({}), 0, probeOutput(view), "");
  }
}

// Without a word, java drops a token with an unquoted '#' inside it (or, after a quote, glues it
// to the next line's token), and drops one that ends the file after a backslash inside quotes:
// a jar would go missing from the class path.
TEST(ArgumentFileTest, WhatJavaWouldDropIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    std::string javaClassPath;  // what java makes of it; empty: java finds no main class
    std::string err;
  } cases[] = {
      {"'#' inside a token", "-classpath app.jar:lib/c#.jar\napp.jar", "app.jar",
       "Error: class path file has '#' inside an unquoted token: libs.txt\n"},
      {"'#' after a quote", "-classpath \"app.jar:lib\"#1.jar\napp.jar", "app.jar:libapp.jar",
       "Error: class path file has '#' inside an unquoted token: libs.txt\n"},
      {"a backslash at the end", "-classpath \"app.jar:lib\\", "",
       "Error: class path file ends with a backslash inside quotes: libs.txt\n"},
      {"a backslash before the last line end", "-classpath \"app.jar:lib\\\n", "",
       "Error: class path file ends with a backslash inside quotes: libs.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle bundle;
    makeArgumentFileApp(bundle, c.text);
    const e2e::RunResult java = runJava(bundle);
    if (c.javaClassPath.empty()) {
      // The list is gone, so the class path option takes the main class as its value.
      EXPECT_EQ(java.status, 1) << java;
      EXPECT_EQ(java.err.substr(0, java.err.find('\n')),
                "Usage: java [options] <mainclass> [args...]");
    } else {
      ProbeView view;
      view.classPath = c.javaClassPath;
      view.userDir = bundle.dir();
      E2E_EXPECT_RUN(java, 0, probeOutput(view), "");
    }
    E2E_EXPECT_RUN(bundle.run({}), 1, "", c.err);
  }
}

}  // namespace
