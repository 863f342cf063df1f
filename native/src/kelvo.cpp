#include "kelvo.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

bool verbose = false;
std::string workingDir;
std::string executableName;
std::string configurationPath = "config.json";
std::vector<std::string> cmdLineArgs;
std::vector<std::string> vmArgs;
std::vector<std::string_view> classPath;
std::string mainClassName;
bool workingDirFromOption = false;

namespace {

/// Writes text and a newline to stream and flushes it.
void printLine(FILE* stream, const std::string& text) {
  fwrite(text.data(), 1, text.size(), stream);
  fputc('\n', stream);
  fflush(stream);
}

/// Prints a progress line on standard output when verbose is set.
void progress(const std::string& text) {
  if (verbose) printLine(stdout, text);
}

/// Prints text on standard error and ends the process with status 1.
[[noreturn]] void fail(const std::string& text) {
  printLine(stderr, text);
  exit(1);
}

}  // namespace

bool setCmdLineArguments(int argc, char** argv) {
  // An empty argument vector (argc 0) is possible through execve.
  const char* argv0 = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  char** args = argc > 0 ? argv + 1 : argv;
  const std::string executablePath = getExecutablePath();
  // Going on without the bundle's directory would read the caller's config.json and JVM library.
  if (executablePath.empty()) {
    fail(std::string("Error: failed to find the launcher's own directory: ") + argv0);
  }
  // The path is absolute: nothing before its only '/' is the root directory.
  std::string directory = getExecutableDirectory(executablePath.c_str());
  if (directory.empty()) directory = "/";
  const std::string name = getExecutableName(executablePath.c_str());

  CommandLine line;
  std::string error;
  if (!parseCommandLine(args, name, &line, &error)) fail(error);
  if (line.help) {
    fwrite(line.usage.data(), 1, line.usage.size(), stdout);
    fflush(stdout);
  }

  verbose = line.verbose;
  workingDir = line.cwd ? *line.cwd : directory;
  workingDirFromOption = line.cwd.has_value();
  executableName = name;
  if (line.configuration) configurationPath = *line.configuration;
  vmArgs.insert(vmArgs.end(), line.vmArgs.begin(), line.vmArgs.end());
  cmdLineArgs.insert(cmdLineArgs.end(), line.args.begin(), line.args.end());

  if (line.cwd) progress("Using working directory " + *line.cwd + " ...");
  if (line.configuration) progress("Using configuration file " + *line.configuration + " ...");
  return !line.help;
}

Launch loadConfiguration() {
  ConfigurationRequest request;
  request.path = configurationPath;
  request.directory = workingDir;
  request.launcherName = executableName;
  request.readVmArgs = vmArgs.empty();
  Launch launch;
  std::string error;
  const bool loaded = readConfiguration(request, &launch, &error);
  if (!launch.launcherEntry.empty()) progress("Using launcher entry " + executableName + " ...");
  // The file was read by path. The process enters the directory where the program runs before
  // anything more is said, as it did when it entered the bundle's first; a file that cannot tell
  // where runs in the bundle's. In the caller's directory it stays where it is, unless a "--cwd"
  // named another.
  const bool inCaller = launch.workingDirectory == WorkingDirectory::caller;
  if (inCaller && (!workingDirFromOption || workingDir.empty())) {
    progress("Keeping working directory " + getCurrentDirectory() + " ...");
  } else if (launch.workingDirectory != WorkingDirectory::unknown && !workingDir.empty()) {
    progress("Changing working directory to " + workingDir + " ...");
    // What the launch read next would be the caller's.
    if (!changeWorkingDir(workingDir.c_str())) {
      fail("Error: failed to change working directory to " + workingDir);
    }
  }
  for (const std::string& warning : launch.warnings) printLine(stderr, warning);
  if (!loaded) fail(error);

  if (vmArgs.empty()) vmArgs = launch.vmArgs;
  mainClassName = launch.mainClass;
  classPath = launch.classPath;
  if (cmdLineArgs.empty() && launch.hasArguments) cmdLineArgs = launch.arguments;
  return launch;
}

void launchJavaVM(LaunchJavaVMCallback callback) {
  // Before any directory change: a relative workingDir is taken from where the launcher started.
  const std::string bundleDirectory = !workingDir.empty() && workingDir[0] == '/'
                                          ? workingDir
                                          : pathBelow(getCurrentDirectory(), workingDir);
  // Reads the configuration from the bundle's directory, then enters the program's. The texts
  // behind the class path stay with it: freeing them on the way to the JVM would unmap their
  // pages (0.15 ms at 10,000 entries), for memory that the JVM never touches and the end of the
  // process gives back.
  const Launch launch = loadConfiguration();
  const bool inCallerDirectory = launch.workingDirectory == WorkingDirectory::caller;
  const std::string directoryError =
      bundleDirectoryError(bundleDirectory, inCallerDirectory, classPath, vmArgs);
  if (!directoryError.empty()) fail(directoryError);
  // A relative path of the bundle (a class path entry, the JVM library) as the launch opens it
  // once it is in its working directory: below the bundle's directory when the program runs in
  // the caller's, as it is in the bundle's.
  const std::string bundleBase = inCallerDirectory ? bundleDirectory : std::string();

  progress("Loading JVM runtime library ...");
  GetDefaultJavaVMInitArgsFunction JNI_GetDefaultJavaVMInitArgs = nullptr;
  CreateJavaVMFunction JNI_CreateJavaVM = nullptr;
  std::string loaderError;
  if (!loadJNIFunctions(pathBelow(bundleBase, jvmLibraryPath).c_str(),
                        &JNI_GetDefaultJavaVMInitArgs, &JNI_CreateJavaVM, &loaderError)) {
    printLine(stderr, loaderError);
    fail("Error: failed to load VM runtime library!");
  }

  JavaVMInitArgs vmInitArgs;
  vmInitArgs.version = JNI_VERSION_1_8;
  vmInitArgs.options = nullptr;
  vmInitArgs.nOptions = 0;
  vmInitArgs.ignoreUnrecognized = JNI_TRUE;
  if (JNI_GetDefaultJavaVMInitArgs(&vmInitArgs) < 0) {
    fail("Error: failed to load default Java VM arguments!");
  }

  std::string classPathDirectory = bundleBase;
  std::optional<std::string> plainClassPath;
  if (inCallerDirectory && launch.classPathDescriptor) {
    // The JVM's class-data archives match only the class path they were made with, so it is
    // given through the descriptor, the same string wherever the bundle lies.
    const std::string through = openDirectoryDescriptor(bundleDirectory, bundleDescriptor);
    if (through.empty()) {
      progress("Passing class path below " + bundleDirectory + ": descriptor " +
               std::to_string(bundleDescriptor) + " not available ...");
    } else {
      progress("Passing class path through " + through + " ...");
      plainClassPath = JvmOptions::classPathText(classPath, classPathDirectory);
      classPathDirectory = through;
    }
  }

  progress("Passing VM options ...");
  JvmOptions options;
  options.addClassPath(classPath, classPathDirectory);
  for (const std::string& arg : vmArgs) {
    std::string option = expandAppDir(arg, bundleDirectory);
    progress("  # " + option);
    options.add(std::move(option));
  }
  // Monitoring tools name the application by this property, as for the java command: the main
  // class as configured, then the arguments, separated by blanks.
  std::string commandOption = "-Dsun.java.command=" + mainClassName;
  for (const std::string& arg : cmdLineArgs) commandOption.append(1, ' ').append(arg);
  options.add(commandOption);
  assert(options.size() == 2 + vmArgs.size());
  options.fill(vmInitArgs);

  const auto body = [&JNI_CreateJavaVM, &vmInitArgs, &plainClassPath] {
    const JvmRunReport report = {progress,
                                 [](const std::string& line) { printLine(stderr, line); }};
    const JvmRunOutcome outcome =
        runJavaVM(JNI_CreateJavaVM, vmInitArgs, mainClassName, cmdLineArgs, plainClassPath, report);
    if (!outcome.error.empty()) fail(outcome.error);
    exit(outcome.status);
  };
  callback(body, vmInitArgs, JNI_GetDefaultJavaVMInitArgs);
}
