#pragma once
// Support for the end-to-end tests: where the launcher, the Java runtime, the stand-in JVM
// libraries and the Java fixtures are; a temporary bundle directory per test; the launcher run
// with a timeout, its exit status, standard output and standard error captured exactly (the
// process runner and the temporary directory are those of tests/support).
//
// The environment can point the tests at another build, such as a cross-built launcher run
// under an emulator:
//   KELVO_E2E_KELVO          the launcher under test (default: this build's kelvo)
//   KELVO_E2E_JAVA_HOME      the runtime whose lib/server/libjvm.so bundles link (default: the JDK)
//   KELVO_E2E_EMULATOR       a command put before the launcher, split at blanks
//   KELVO_E2E_STANDIN_DIR    the stand-in JVM libraries (default: <build>/standins)
//   KELVO_E2E_CLASSES        the compiled Java fixtures (default: <build>/java-classes)
//   KELVO_E2E_TIMEOUT_SCALE  a factor for every timeout (default 1)
//   KELVO_E2E_KEEP           when set, the temporary bundles are kept for a look

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "process.h"
#include "temp_dir.h"

namespace e2e {

namespace fs = std::filesystem;

/// Where the pieces of a test run come from: the KELVO_E2E_* variables, or the build's defaults.
struct Settings {
  std::string kelvo;                  ///< the launcher under test
  std::string javaHome;               ///< the runtime whose lib/server/libjvm.so bundles link
  std::vector<std::string> emulator;  ///< command put before the launcher, split at blanks
  std::string standinDir;             ///< directory of the libstandin_<variant>.so libraries
  std::string classes;                ///< directory of the compiled Java fixtures and their jars
  double timeoutScale = 1;            ///< factor for every timeout
};

/// The value of an environment variable, or fallback when it is unset or empty.
inline std::string envOr(const char* name, const std::string& fallback) {
  const char* value = getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

/// The settings of this run, read once.
inline const Settings& settings() {
  static const Settings loaded = [] {
    Settings s;
    s.kelvo = envOr("KELVO_E2E_KELVO", KELVO_E2E_DEFAULT_KELVO);
    s.javaHome = envOr("KELVO_E2E_JAVA_HOME", KELVO_E2E_DEFAULT_JAVA_HOME);
    s.standinDir = envOr("KELVO_E2E_STANDIN_DIR", KELVO_E2E_DEFAULT_STANDIN_DIR);
    s.classes = envOr("KELVO_E2E_CLASSES", KELVO_E2E_DEFAULT_CLASSES);
    std::istringstream words(envOr("KELVO_E2E_EMULATOR", ""));
    for (std::string word; words >> word;) s.emulator.push_back(word);
    s.timeoutScale = std::stod(envOr("KELVO_E2E_TIMEOUT_SCALE", "1"));
    return s;
  }();
  return loaded;
}

/// Seconds allowed for one launch of the launcher.
inline double launchTimeout() { return 30 * settings().timeoutScale; }

/// What a finished launch left behind (printed with <<, for a failed expectation).
using RunResult = test_support::ProcessResult;

using test_support::monotonicSeconds;

/// Runs argv (argv[0] searched in PATH when it has no '/') in the directory cwd (the test's own
/// when empty), with standard input from /dev/null and the whole environment inherited. A process
/// still running after timeoutSeconds is killed together with its process group.
inline RunResult runProcess(const std::vector<std::string>& argv, const std::string& cwd,
                            double timeoutSeconds) {
  test_support::ProcessOptions options;
  options.cwd = cwd;
  options.timeoutSeconds = timeoutSeconds;
  return test_support::runProcess(argv, options);
}

/// Sets an environment variable, which the launched processes inherit, until destruction.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    if (old != nullptr) old_ = old;
    hadOld_ = old != nullptr;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (hadOld_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_;
};

using test_support::writeFile;

/// A fresh temporary directory, removed with its contents on destruction (kept when the variable
/// KELVO_E2E_KEEP is set, for a look at a failed case).
class TempDir : public test_support::TempDir {
 public:
  /// Makes the directory; with a subdir (which may hold blanks and any bytes but '/'), the
  /// directory is that subdirectory of a fresh temporary one.
  explicit TempDir(const std::string& subdir = "") : test_support::TempDir("kelvo-e2e", subdir) {}
  ~TempDir() {
    if (getenv("KELVO_E2E_KEEP") != nullptr) keep();
  }
};

/// The path of a stand-in JVM library variant.
inline std::string standinPath(const std::string& variant) {
  return settings().standinDir + "/libstandin_" + variant + ".so";
}

/// The relative path at which the launcher opens the JVM library.
constexpr const char* kJvmPath = "jre/lib/amd64/server/libjvm.so";

/// The command line that runs program with args, under the emulator when there is one.
inline std::vector<std::string> emulated(const std::string& program,
                                         const std::vector<std::string>& args) {
  std::vector<std::string> argv = settings().emulator;
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

/// The command line of the java command of the runtime that bundles link, with args.
inline std::vector<std::string> javaCommand(const std::vector<std::string>& args) {
  return emulated(settings().javaHome + "/bin/java", args);
}

/// A temporary distribution directory: a copy of the launcher, and whatever a test puts beside it.
class Bundle : public TempDir {
 public:
  /// Copies the launcher in as exeName (a copy, so that /proc/self/exe names the bundle); the
  /// bundle is the directory subdir of a fresh temporary one when subdir is given.
  explicit Bundle(const std::string& exeName = "kelvo", const std::string& subdir = "")
      : TempDir(subdir), exeName_(exeName) {
    fs::copy_file(settings().kelvo, exe());
    fs::permissions(exe(), fs::perms::owner_all, fs::perm_options::add);
  }

  /// The launcher's path inside the bundle.
  std::string exe() const { return path(exeName_); }

  /// Links jre/lib/amd64/server/libjvm.so (below dir, relative to the bundle) to the real JVM.
  void linkJvm(const std::string& dir = ".") const {
    linkLibrary(dir, settings().javaHome + "/lib/server/libjvm.so");
  }

  /// Links the JVM library to a stand-in variant; false when that variant was not built.
  bool linkStandin(const std::string& variant) const {
    if (!fs::exists(standinPath(variant))) return false;
    linkLibrary(".", standinPath(variant));
    return true;
  }

  /// Copies a file of the Java fixture directory (such as fixtures.jar) into the bundle as rel.
  void copyFixture(const std::string& name, const std::string& rel) const {
    fs::path to = path(rel);
    fs::create_directories(to.parent_path());
    fs::copy_file(settings().classes + "/" + name, to, fs::copy_options::overwrite_existing);
  }

  /// Copies every compiled fixture class, with its package directories, into the directory rel.
  void copyClasses(const std::string& rel) const {
    for (const auto& entry : fs::recursive_directory_iterator(settings().classes)) {
      if (entry.path().extension() != ".class") continue;
      fs::path to = fs::path(path(rel)) / fs::relative(entry.path(), settings().classes);
      fs::create_directories(to.parent_path());
      fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
    }
  }

  /// Writes config.json.
  void writeConfig(const std::string& json) const { write("config.json", json); }

  /// Runs the bundle's launcher with args, from the directory cwd (the test's own when empty).
  RunResult run(const std::vector<std::string>& args, const std::string& cwd = "") const {
    return runAs(exe(), args, cwd);
  }

  /// Runs the launcher through the path program (a link, say) with args, from cwd.
  static RunResult runAs(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd = "") {
    return runProcess(emulated(program, args), cwd, launchTimeout());
  }

 private:
  void linkLibrary(const std::string& dir, const std::string& target) const {
    fs::path link = fs::path(path(dir)) / kJvmPath;
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
  }

  std::string exeName_;
};

/// Makes a bundle that runs mainClass from app.jar (a copy of fixtures.jar) on the real JVM.
inline void makeApp(const Bundle& bundle, const std::string& mainClass = "Probe") {
  bundle.copyFixture("fixtures.jar", "app.jar");
  bundle.linkJvm();
  bundle.writeConfig("{\"classPath\": [\"app.jar\"], \"mainClass\": \"" + mainClass + "\"}");
}

/// A JSON string literal of s (s is ASCII or UTF-8).
inline std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

/// A JSON array of string literals.
inline std::string jsonArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + jsonString(items[i]);
  return out + "]";
}

/// The code points of a UTF-8 text in lower-case hex, separated by blanks (as Probe prints them).
inline std::string codePoints(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned long cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + k < utf8.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    char hex[16];
    snprintf(hex, sizeof hex, "%lx", cp);
    out += (out.empty() ? "" : " ") + std::string(hex);
    i += static_cast<size_t>(length);
  }
  return out;
}

/// What the Probe fixture is expected to see.
struct ProbeView {
  std::vector<std::string> args;                                ///< the arguments of main
  std::string classPath = "app.jar";                            ///< java.class.path
  std::string userDir;                                          ///< the JVM's working directory
  std::vector<std::pair<std::string, std::string>> properties;  ///< kelvo.* properties, by name
  std::vector<std::string> inputs;                              ///< the JVM's input arguments
};

/// The exact standard output of the Probe fixture for what it sees.
inline std::string probeOutput(const ProbeView& view) {
  std::string out = "args " + std::to_string(view.args.size()) + "\n";
  for (size_t i = 0; i < view.args.size(); ++i)
    out +=
        "arg " + std::to_string(i) + " [" + view.args[i] + "] {" + codePoints(view.args[i]) + "}\n";
  out += "class.path [" + view.classPath + "]\n";
  out += "user.dir [" + view.userDir + "]\n";
  for (const auto& property : view.properties)
    out += "property " + property.first + " [" + property.second + "]\n";
  for (const std::string& input : view.inputs) out += "input [" + input + "]\n";
  return out;
}

/// Lines joined, each followed by a newline.
inline std::string lines(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += item + "\n";
  return out;
}

}  // namespace e2e

/// Links the bundle's JVM library to a stand-in variant; a stand-in that was not built fails
/// the test.
#define E2E_LINK_STANDIN(bundle, variant)                                            \
  do {                                                                               \
    if (!(bundle).linkStandin(variant))                                              \
      GTEST_FAIL() << "stand-in " << e2e::standinPath(variant) << " not found (set " \
                   << "KELVO_E2E_STANDIN_DIR)";                                      \
  } while (0)

/// Expects a finished launch with this status and exactly this output.
#define E2E_EXPECT_RUN(result, expectedStatus, expectedOut, expectedErr) \
  do {                                                                   \
    const e2e::RunResult& r_ = (result);                                 \
    EXPECT_FALSE(r_.timedOut) << r_;                                     \
    EXPECT_EQ(r_.signal, 0) << r_;                                       \
    EXPECT_EQ(r_.out, (expectedOut));                                    \
    EXPECT_EQ(r_.err, (expectedErr));                                    \
    EXPECT_EQ(r_.status, (expectedStatus)) << r_;                        \
  } while (0)
