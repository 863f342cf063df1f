#pragma once
// The launcher core: the launch state and the operations that string the units together (the
// command line, the configuration, the JVM run). The platform file provides main and the
// functions of platform.h.

#include <jni.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "argument_file.h"
#include "command_line.h"
#include "configuration.h"
#include "jvm_run.h"
#include "modified_utf8.h"
#include "platform.h"

// Launch state. It is written by setCmdLineArguments and loadConfiguration, each in one place,
// and read by launchJavaVM; the unit tests reach it through these declarations as well.

/// Progress lines go to standard output when set ("-c -v").
extern bool verbose;
/// The bundle's directory (the executable's, or the value of "--cwd"), against which the bundle's
/// relative paths are resolved and into which the launch moves unless the program runs in the
/// caller's directory; empty means the directory the process was started in.
extern std::string workingDir;
/// File name of the executable, shown in the usage text.
extern std::string executableName;
/// Configuration file, relative to workingDir unless absolute.
extern std::string configurationPath;
/// Arguments handed to the Java main method.
extern std::vector<std::string> cmdLineArgs;
/// JVM options: the "-J" options, or the configuration's vmArgs when there are none.
extern std::vector<std::string> vmArgs;
/// Class path entries with argument files expanded: views into the texts of the launch value
/// that loadConfiguration returned, which lives as long as the launch.
extern std::vector<std::string_view> classPath;
/// Fully qualified main class, with '.' between the package parts.
extern std::string mainClassName;
/// True when workingDir is the value of "--cwd".
extern bool workingDirFromOption;
/// Where the launcher opens the JVM library, relative to the bundle's directory.
constexpr const char* jvmLibraryPath = "jre/lib/amd64/server/libjvm.so";
/// The descriptor at which a caller-mode launch with "classPathDescriptor" holds the bundle's
/// directory open, so that its class path reads the same wherever the bundle lies.
constexpr int bundleDescriptor = 1000;

/// The platform's start-up hook: runs the VM body (given by value) for the initialisation record;
/// the JVM's JNI_GetDefaultJavaVMInitArgs answers for its default thread stack size.
using LaunchJavaVMCallback = std::function<void(std::function<void()>, const JavaVMInitArgs&,
                                                GetDefaultJavaVMInitArgsFunction)>;

/// Reads the command line into the launch state; false when help was requested in option mode.
/// Exits with status 1 on a command-line error.
bool setCmdLineArguments(int argc, char** argv);
/// Loads the configuration, which enters the program's working directory, then the JVM library,
/// and runs the VM body through callback. The VM body ends the process.
void launchJavaVM(LaunchJavaVMCallback callback);
/// Reads the configuration file into a launch value, enters the directory where the program runs
/// and fills vmArgs (while empty), mainClassName, classPath and cmdLineArgs (while empty) from
/// it, or prints why it cannot and exits with status 1. classPath points into the value.
Launch loadConfiguration();
