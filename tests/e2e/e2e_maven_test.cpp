// A real application through the launcher: Apache Maven's "--version", started the way its own
// mvn script starts it, with its boot class path in config.json or in a class-path argument file.

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "e2e_support.h"

namespace {

using e2e::Bundle;
namespace fs = e2e::fs;

/// Maven's home directory: MAVEN_HOME, or the installation behind mvn on the PATH; empty when
/// neither holds a boot/plexus-classworlds*.jar.
std::string findMavenHome() {
  std::vector<fs::path> candidates;
  if (const char* home = getenv("MAVEN_HOME")) candidates.emplace_back(home);
  std::string path = e2e::envOr("PATH", "");
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find(':', start), path.size());
    fs::path mvn = fs::path(path.substr(start, end - start)) / "mvn";
    std::error_code error;
    if (end > start && fs::exists(mvn, error)) {
      fs::path real = fs::canonical(mvn, error);
      if (!error) candidates.push_back(real.parent_path().parent_path());
    }
    start = end + 1;
  }
  for (const fs::path& home : candidates) {
    std::error_code error;
    if (!fs::is_directory(home / "boot", error)) continue;
    for (const auto& entry : fs::directory_iterator(home / "boot", error)) {
      if (entry.path().filename().string().rfind("plexus-classworlds", 0) == 0)
        return fs::canonical(home).string();
    }
  }
  return "";
}

/// Maven's boot class path: its boot/plexus-classworlds*.jar files, sorted.
std::vector<std::string> bootJars(const std::string& home) {
  std::vector<std::string> jars;
  for (const auto& entry : fs::directory_iterator(home + "/boot")) {
    std::string name = entry.path().filename().string();
    if (name.rfind("plexus-classworlds", 0) == 0 && entry.path().extension() == ".jar")
      jars.push_back(entry.path().string());
  }
  std::sort(jars.begin(), jars.end());
  return jars;
}

/// The configuration of a Maven bundle, with the given JSON array as its class path.
std::string mavenConfig(const std::string& home, const Bundle& bundle,
                        const std::string& classPath) {
  return "{\"classPath\": " + classPath +
         ", \"mainClass\": \"org.codehaus.plexus.classworlds.launcher.Launcher\", \"vmArgs\": " +
         e2e::jsonArray({"-Dclassworlds.conf=" + home + "/bin/m2.conf", "-Dmaven.home=" + home,
                         "-Dlibrary.jansi.path=" + home + "/lib/jansi-native",
                         "-Dmaven.multiModuleProjectDirectory=" + bundle.dir()}) +
         "}";
}

/// The text without its ANSI escape sequences (ESC '[' parameters and a final letter).
std::string withoutAnsi(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1B' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !isalpha(static_cast<unsigned char>(text[i]))) ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// Maven colours its output through its console library even into a pipe; the colours are
// Maven's business, so they are removed before the text is compared.
void expectMavenVersion(const e2e::RunResult& r, const std::string& home) {
  EXPECT_FALSE(r.timedOut) << r;
  EXPECT_EQ(r.status, 0) << r;
  const std::string out = withoutAnsi(r.out);
  EXPECT_EQ(out.rfind("Apache Maven 3.", 0), 0u) << r;
  EXPECT_NE(out.find("\nMaven home: " + home + "\n"), std::string::npos) << r;
  EXPECT_EQ(withoutAnsi(r.err), "");
}

#define REQUIRE_MAVEN(home)                                                              \
  do {                                                                                   \
    if ((home).empty())                                                                  \
      GTEST_FAIL() << "Apache Maven not found (neither MAVEN_HOME nor mvn on the PATH)"; \
  } while (0)

TEST(MavenTest, VersionWithTheClassPathInTheConfiguration) {
  const std::string home = findMavenHome();
  REQUIRE_MAVEN(home);
  Bundle bundle("mvn");
  bundle.linkJvm();
  bundle.writeConfig(mavenConfig(home, bundle, e2e::jsonArray(bootJars(home))));
  expectMavenVersion(bundle.run({"--version"}), home);
}

TEST(MavenTest, VersionWithTheClassPathInAnArgumentFile) {
  const std::string home = findMavenHome();
  REQUIRE_MAVEN(home);
  Bundle bundle("mvn");
  bundle.linkJvm();
  std::string list;
  for (const std::string& jar : bootJars(home)) list += (list.empty() ? "" : ":") + jar;
  bundle.write("boot.txt", "-Dignored=1\n-classpath " + list + "\n");
  bundle.writeConfig(mavenConfig(home, bundle, R"(["boot.txt"])"));
  expectMavenVersion(bundle.run({"-c", "--", "--version"}), home);
}

}  // namespace
