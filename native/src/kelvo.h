#pragma once
// The launcher core: launch state, command line, configuration file and JVM start-up.
// The platform file provides main and the functions declared under "Platform functions".

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input_file.h"
#include "sajson.h"

// Launch state. It is written by setCmdLineArguments and loadConfiguration and read by
// launchJavaVM; the unit tests reach it through these declarations as well.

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
/// Class path entries with argument files expanded: views into the configuration's document and
/// the argument files' texts, which loadConfiguration keeps with the launch state.
extern std::vector<std::string_view> classPath;
/// Fully qualified main class, with '.' between the package parts.
extern std::string mainClassName;
/// True when workingDir is the value of "--cwd".
extern bool workingDirFromOption;
/// The bundle's directory as an absolute path: workingDir made absolute against the directory
/// the launcher started in. $APPDIR stands for it.
extern std::string bundleDirectory;
/// True when the program runs in the caller's directory ("workingDirectory": "caller"): the
/// bundle's relative paths are then taken below bundleDirectory.
extern bool inCallerDirectory;
/// Where the launcher opens the JVM library, relative to the bundle's directory.
constexpr const char* jvmLibraryPath = "jre/lib/amd64/server/libjvm.so";
/// Separator of path lists on this platform.
extern const char __CLASS_PATH_DELIM;
/// The descriptor at which a caller-mode launch with "classPathDescriptor" holds the bundle's
/// directory open, so that its class path reads the same wherever the bundle lies.
constexpr int bundleDescriptor = 1000;

/// The platform's start-up hook: runs the VM body (given by value) for the initialisation record.
using LaunchJavaVMCallback = std::function<void(std::function<void()>, const JavaVMInitArgs&)>;

/// The JNI 1.1 initialisation record. Given to JNI_GetDefaultJavaVMInitArgs, it has the JVM fill
/// javaStackSize with its default thread stack size in bytes, though the version is refused.
struct JDK1_1InitArgs {
  jint version;
  char** properties;
  jint checkSource;
  jint nativeStackSize;
  jint javaStackSize;
  jint minHeapSize;
  jint maxHeapSize;
  jint verifyMode;
  char* classpath;
  jint(JNICALL* vfprintf)(FILE* fp, const char* format, va_list args);
  void(JNICALL* exit)(jint code);
  void(JNICALL* abort)(void);
  jint enableClassGC;
  jint enableVerboseGC;
  jint disableAsyncGC;
  jint verbose;
  jboolean debugging;
  jint debugPort;
};

/// Shape of the JVM library's JNI_GetDefaultJavaVMInitArgs.
using GetDefaultJavaVMInitArgsFunction = jint (*)(void* args);
/// Shape of the JVM library's JNI_CreateJavaVM.
using CreateJavaVMFunction = jint (*)(JavaVM** vm, void** env, void* args);

/// The JVM options of a launch: owns their strings and gives JavaVMInitArgs its array of them.
class JvmOptions {
 public:
  /// Appends a copy of text as the next option.
  void add(std::string_view text);
  /// Appends "-Djava.class.path=" followed by entries joined by __CLASS_PATH_DELIM, written into
  /// one string of the exact length. With a directory, each relative entry is taken below it
  /// (an empty entry is the directory itself).
  void addClassPath(const std::vector<std::string_view>& entries, const std::string& directory);
  /// The class path that addClassPath gives for entries and directory, without its prefix.
  static std::string classPathText(const std::vector<std::string_view>& entries,
                                   const std::string& directory);
  /// The number of options.
  size_t size() const { return strings_.size(); }
  /// Points the record's options and nOptions at these options; valid until the next add.
  void fill(JavaVMInitArgs& vmInitArgs);

 private:
  /// A new NUL-terminated string of length bytes, appended to strings_; the caller fills it.
  char* append(size_t length);

  std::vector<std::unique_ptr<char[]>> strings_;
  std::vector<JavaVMOption> options_;
};

// Core (kelvo.cpp).

/// Reads the command line into the launch state; false when help was requested in option mode.
/// Exits with status 1 on a command-line error.
bool setCmdLineArguments(int argc, char** argv);
/// Loads the configuration, which enters the program's working directory, then the JVM library,
/// and runs the VM body through callback. The VM body ends the process.
void launchJavaVM(LaunchJavaVMCallback callback);
/// Fills vmArgs (while empty), mainClassName, classPath and cmdLineArgs (while empty) from the
/// configuration file and enters the directory where the program runs, or prints why it cannot
/// and exits with status 1.
void loadConfiguration();
/// Where a configuration runs its program.
enum class WorkingDirectory {
  bundle,  ///< the bundle's directory: the default, also for a file that cannot be read
  caller,  ///< the directory the launcher was started from
  unknown  ///< not settled, because the members that settle it are faulty
};
/// What readConfiguration finds beside the launch state.
struct ProgramSetup {
  WorkingDirectory workingDirectory = WorkingDirectory::bundle;
  /// True when the entry of "launchers" named executableName replaces members of the top level.
  bool launcherEntry = false;
  /// "classPathDescriptor": in the caller's directory, the class path is given through the
  /// bundle's directory held open at bundleDescriptor.
  bool classPathDescriptor = false;
};
/// What loadConfiguration does but entering the working directory, with its outcome as a value:
/// false with the lines to print in error when the file cannot be used. The file and its
/// argument files are read by path, relative ones below workingDir. Each class-path argument file
/// that cannot be read adds a line to warnings (the launch goes on without it).
bool readConfiguration(const std::string& path, ProgramSetup* setup,
                       std::vector<std::string>* warnings, std::string* error);
/// Appends the class path entries of a classPath array to entries, with "*.txt" argument files
/// expanded; their texts go to texts, which the entries point into, as they point into the
/// array's document. checkNul asks for a check of the strings for NUL characters. False with
/// the line to print in error when an element or an argument file cannot be used; an argument
/// file that cannot be read adds a line to warnings and no entries.
bool extractClassPath(const sajson::value& array, bool checkNul, std::vector<FileText>& texts,
                      std::vector<std::string_view>& entries, std::vector<std::string>* warnings,
                      std::string* error);
/// Appends the entries of the class-path argument file text to entries: the pieces between the
/// ':' of the list of its first class path option ("-cp", "--class-path", a token that begins
/// with "-classpath", each followed by the list, or "--class-path=" and the list), the tokens
/// read as java reads an @argfile. The tokens are unquoted in place, so entries point into text.
/// False with the reason in error (such as "contains a NUL byte") when the text cannot be used.
bool parseClassPathFile(char* text, size_t size, std::vector<std::string_view>& entries,
                        std::string* error);
/// Everything before the last separator of path ('/', or '\' when path holds no '/').
std::string getExecutableDirectory(const char* path);
/// Everything after the last separator of path, or the whole path when it holds none.
std::string getExecutableName(const char* path);
/// The thread stack size in bytes that the options of the record ask for: the last well-formed
/// -Xss<n>[k|K|m|M|g|G] (n in bytes) or -XX:ThreadStackSize=<n>[k|K|m|M|g|G] (n in kilobytes);
/// 0 when none asks for a size or the last asks for 0. A malformed value is left to the JVM.
uint64_t requestedThreadStackSize(const JavaVMInitArgs& vmInitArgs);
/// The JVM's default thread stack size in bytes, from a JNI 1.1 record; 0 when it gives none.
uint64_t defaultThreadStackSize(GetDefaultJavaVMInitArgsFunction getDefaultArgs);
/// The modified UTF-8 that NewStringUTF and FindClass take for text read as UTF-8 the way the java
/// launcher reads its arguments in a UTF-8 locale: each malformed part becomes U+FFFD, a code point
/// above U+FFFF becomes a surrogate pair of two 3-byte sequences, a zero byte becomes C0 80.
std::string toModifiedUtf8(const std::string& text);

// Platform functions (kelvo_linux.cpp).

/// The full path of the running executable: from /proc/self/exe, or else the file that the
/// kernel was given to execute, resolved, when it is an executable program; null when neither
/// gives one.
const char* getExecutablePath();
/// True when the process moved into path.
bool changeWorkingDir(const char* path);
/// The absolute path of the current directory; empty when it cannot be read.
std::string getCurrentDirectory();
/// Holds directory open at the descriptor fd (unless fd is already open: an inherited descriptor
/// is never replaced) and gives the path through which the process reaches it,
/// "/proc/self/fd/<fd>"; empty, with nothing left open, when fd cannot be placed or that path does
/// not lead to directory (no /proc).
std::string openDirectoryDescriptor(const std::string& directory, int fd);
/// Opens the JVM library at path and finds its two entry points; prints the loader's message on
/// failure.
bool loadJNIFunctions(const char* path, GetDefaultJavaVMInitArgsFunction* getDefaultArgs,
                      CreateJavaVMFunction* createVM);
