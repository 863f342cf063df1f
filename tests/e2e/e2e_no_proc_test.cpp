// Where the launcher finds its bundle when /proc/self/exe cannot be read: from the path the
// kernel was given to execute, whatever argv[0] says. Each case runs in a mount namespace whose
// /proc is an empty file system, from a directory that holds a config.json and a JVM library of its
// own, which must never be read.

#include <unistd.h>

#include "e2e_support.h"
#include "launcher_help.h"

namespace {

using e2e::Bundle;
using e2e::lines;
using e2e::RunResult;

namespace fs = e2e::fs;

/// The path of the program name in the PATH of the tests (name itself when it holds a '/').
std::string inTestPath(const std::string& name) {
  const char* path = getenv("PATH");
  if (name.find('/') != std::string::npos || path == nullptr) return name;
  std::istringstream directories(path);
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

/// Runs command (with args) from the directory from, with PATH set to path, in a mount namespace
/// without /proc (in a user namespace too when not run as root; the namespaces are made by
/// unshare, of util-linux). The shell looks command up as it
/// always does; with argv0, the program is started under that name instead.
RunResult runWithoutProc(const std::string& from, const std::string& path,
                         const std::vector<std::string>& command, const std::string& argv0 = "") {
  const char* script = R"(
if [ -e /proc/self/exe ] && ! { mount --make-rprivate /proc && mount -t tmpfs kelvo-no-proc /proc; }; then
  echo "no /proc could be hidden" >&2; exit 97
fi
if [ -e /proc/self/exe ]; then echo "/proc/self/exe is still there" >&2; exit 98; fi
cd "$1" || exit 99
export PATH="$2"
if [ -n "$3" ]; then exec -a "$3" "${@:4}"; fi
exec "${@:4}")";
  std::vector<std::string> argv = {"unshare"};
  if (geteuid() != 0) argv.push_back("--map-root-user");
  // The propagation of the other mounts is left as it is, which a chroot needs (its root is no
  // mount point); /proc alone is made private before the empty file system hides it.
  argv.insert(argv.end(), {"--mount", "--propagation", "unchanged", "bash", "-c", script, "bash",
                           from, path, argv0});
  argv.insert(argv.end(), command.begin(), command.end());
  // The emulator is found in the PATH of the tests, which the script replaces.
  if (!e2e::settings().emulator.empty())
    argv[argv.size() - command.size()] = inTestPath(command[0]);
  return e2e::runProcess(argv, "", e2e::launchTimeout());
}

/// The command that starts the launcher by name, as the shell finds it; under the emulator, which
/// needs the file itself, the file found (the emulator answers for /proc/self/exe on its own).
std::vector<std::string> byName(const std::string& name, const std::string& found,
                                const std::vector<std::string>& args = {}) {
  if (!e2e::settings().emulator.empty()) return e2e::emulated(found, args);
  std::vector<std::string> command = {name};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

/// A bundle in the directory app of a fresh temporary directory, whose other entries are the
/// caller's: the caller's own config.json and JVM library (another stand-in, with other options),
/// bin/app-link (a link to the launcher), start (a relative link to it) and, in other/, an
/// app-link that is a plain file and one that is a directory, an app-link script of its own, and
/// a script run by the launcher as its interpreter.
class Layout {
 public:
  Layout() : bundle_("kelvo", "app"), top_(fs::path(bundle_.dir()).parent_path().string()) {
    bundle_.writeConfig(
        R"({"classPath": ["app.jar"], "mainClass": "M", "vmArgs": ["-Dkelvo.bundle=1"]})");
    planted_ =
        bundle_.linkStandin("create_fails") && fs::exists(e2e::standinPath("defaults_refused"));
    e2e::writeFile(top_ + "/config.json",
                   R"({"classPath": ["planted.jar"], "mainClass": "P", "vmArgs": ["-Dplanted"]})");
    fs::create_directories(top_ + "/jre/lib/amd64/server");
    if (planted_) {
      fs::create_symlink(e2e::standinPath("defaults_refused"), top_ + "/" + e2e::kJvmPath);
    }
    fs::create_directories(top_ + "/bin");
    fs::create_symlink(bundle_.exe(), top_ + "/bin/app-link");
    fs::create_symlink("app/kelvo", top_ + "/start");
    e2e::writeFile(top_ + "/other/app-link", "#!/bin/sh\necho planted\n");
    fs::create_directories(top_ + "/other/dir/app-link");
    e2e::writeFile(top_ + "/app-link", "#!/bin/sh\necho planted\n");
    e2e::writeFile(top_ + "/script", "#!" + bundle_.exe() + "\n");
    for (const char* script : {"/app-link", "/script"}) {
      fs::permissions(top_ + script, fs::perms::owner_all, fs::perm_options::add);
    }
  }

  /// False when a stand-in library was not built.
  bool ready() const { return planted_; }
  const Bundle& bundle() const { return bundle_; }
  /// The caller's directory, which holds the bundle's directory app.
  const std::string& top() const { return top_; }

 private:
  Bundle bundle_;
  std::string top_;
  bool planted_ = false;
};

/// What the bundle's own stand-in prints for its configuration.
const char kBundleRun[] =
    "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010008 nOptions 0 ignoreUnrecognized 1\n"
    "standin: options null\n"
    "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010001 gives javaStackSize 1572864\n"
    "standin: JNI_CreateJavaVM version 0x00010008 nOptions 3 ignoreUnrecognized 1\n"
    "standin: option 0 [-Djava.class.path=app.jar]\n"
    "standin: option 1 [-Dkelvo.bundle=1]\n"
    "standin: option 2 [-Dsun.java.command=M a]\n"
    "standin: thread stack 1572864 on a thread of its own\n";

TEST(NoProcTest, TheBundleIsFoundFromTheExecutedPath) {
  Layout layout;
  ASSERT_TRUE(layout.ready()) << "stand-ins not found (set KELVO_E2E_STANDIN_DIR)";
  const std::string& top = layout.top();
  const std::string exe = layout.bundle().exe();
  const std::string link = top + "/bin/app-link";
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> command;
  } cases[] = {
      {"the launcher found in PATH", layout.bundle().dir(), byName("kelvo", exe, {"a"})},
      {"a link found in PATH", top + "/bin", byName("app-link", link, {"a"})},
      {"PATH entries before it that cannot be run",
       top + "/other:" + top + "/other/dir:" + top + "/bin", byName("app-link", link, {"a"})},
      {"a relative PATH entry", "no/such/dir:bin", byName("app-link", link, {"a"})},
      {"an empty PATH entry for the current directory",
       "/no/such/dir:", byName("start", top + "/start", {"a"})},
      {"a relative path", "/no/such/dir", e2e::emulated("app/kelvo", {"a"})},
      {"a relative link", "/no/such/dir", e2e::emulated("./start", {"a"})},
      {"an absolute link", "/no/such/dir", e2e::emulated(link, {"a"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2E_EXPECT_RUN(runWithoutProc(top, c.path, c.command), 1, kBundleRun,
                   "Error: failed to create Java VM!\n");
  }
  // The name in the usage is that of the file behind the link, as /proc/self/exe would give it.
  E2E_EXPECT_RUN(runWithoutProc(top, top + "/bin", byName("app-link", link, {"-c", "-h"})), 1,
                 test_support::launcherHelp("kelvo"), "");
}

// Without /proc the class path of "classPathDescriptor" cannot be given through the descriptor,
// and is given below the bundle's directory.
TEST(NoProcTest, ClassPathDescriptorFallsBack) {
  Layout layout;
  ASSERT_TRUE(layout.ready()) << "stand-ins not found (set KELVO_E2E_STANDIN_DIR)";
  const std::string dir = layout.bundle().dir();
  layout.bundle().writeConfig(R"({"classPath": ["app.jar"], "mainClass": "M",
      "workingDirectory": "caller", "classPathDescriptor": true})");
  E2E_EXPECT_RUN(
      runWithoutProc(layout.top(), "/no/such/dir", e2e::emulated(layout.bundle().exe(), {})), 1,
      "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010008 nOptions 0 ignoreUnrecognized 1\n"
      "standin: options null\n"
      "standin: JNI_GetDefaultJavaVMInitArgs version 0x00010001 gives javaStackSize 1572864\n"
      "standin: JNI_CreateJavaVM version 0x00010008 nOptions 2 ignoreUnrecognized 1\n"
      "standin: option 0 [-Djava.class.path=" +
          dir +
          "/app.jar]\n"
          "standin: option 1 [-Dsun.java.command=M]\n"
          "standin: thread stack 1572864 on a thread of its own\n",
      "Error: failed to create Java VM!\n");
}

// Whatever argv[0] names, and whatever a PATH search for it would find first, the bundle is the
// executed file's.
TEST(NoProcTest, ArgvZeroIsNotLookedUp) {
  Layout layout;
  ASSERT_TRUE(layout.ready()) << "stand-ins not found (set KELVO_E2E_STANDIN_DIR)";
  const std::string& top = layout.top();
  struct Case {
    const char* name;
    std::string path;
    std::string argv0;
  } cases[] = {
      {"a name that names no file", "/no/such/dir", "./nothing"},
      {"a name that names a directory", "/no/such/dir", top + "/other/dir/app-link"},
      {"a name in a relative PATH entry", ".:" + top + "/bin", "app-link"},
      {"a name in an empty PATH entry", ":" + top + "/bin", "app-link"},
      {"a name in a PATH entry of a plain file", top + "/other:" + top + "/bin", "app-link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2E_EXPECT_RUN(
        runWithoutProc(top, c.path, e2e::emulated(layout.bundle().exe(), {"a"}), c.argv0), 1,
        kBundleRun, "Error: failed to create Java VM!\n");
  }
}

// A script that names the launcher as its interpreter is executed under the script's own path,
// which is no program: the launcher stops before it reads anything. The emulator reads
// /proc/self/exe for the launcher itself, so this cannot happen under it (scripts/test-aarch64
// leaves it out).
TEST(NoProcTest, AnExecutedFileThatIsNoProgramIsAnError) {
  Layout layout;
  ASSERT_TRUE(layout.ready()) << "stand-ins not found (set KELVO_E2E_STANDIN_DIR)";
  E2E_EXPECT_RUN(
      runWithoutProc(layout.top(), "/no/such/dir", {"./script", "a"}), 1, "",
      "Error: failed to find the launcher's own directory: " + layout.bundle().exe() + "\n");
}

}  // namespace
