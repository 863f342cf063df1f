#pragma once
// The launcher core: launch state, command line, configuration file and JVM start-up.
// The platform file provides main and the functions declared under "Platform functions".

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sajson.h"

// Launch state. It is written by setCmdLineArguments and loadConfiguration and read by
// launchJavaVM; the unit tests reach it through these declarations as well.

/// Progress lines go to standard output when set ("-c -v").
extern bool verbose;
/// Directory the launch runs in; empty means the directory the process was started in.
extern std::string workingDir;
/// File name of the executable, shown in the usage text.
extern std::string executableName;
/// Configuration file, relative to workingDir unless absolute.
extern std::string configurationPath;
/// Arguments handed to the Java main method.
extern std::vector<std::string> cmdLineArgs;
/// JVM options: the "-J" options, or the configuration's vmArgs when there are none.
extern std::vector<std::string> vmArgs;
/// Class path entries with argument files expanded.
extern std::vector<std::string> classPath;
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
/// Largest configuration file or class-path argument file that is read, in bytes: far above any
/// real one (100,000 class path entries take about 3 MB), far below the memory of a machine.
constexpr std::uintmax_t maxInputFileSize = std::uintmax_t{64} << 20;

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

// Core (kelvo.cpp).

/// Reads the command line into the launch state; false when help was requested in option mode.
/// Exits with status 1 on a command-line error.
bool setCmdLineArguments(int argc, char** argv);
/// Changes to workingDir, loads the configuration and the JVM library and runs the VM body
/// through callback. The VM body ends the process.
void launchJavaVM(LaunchJavaVMCallback callback);
/// Fills vmArgs (while empty), mainClassName and classPath from the configuration file.
void loadConfiguration();
/// Parses the file at path; an unreadable file gives the document of an empty text. Exits with
/// status 1 when the file is larger than maxInputFileSize.
sajson::document readConfigurationFile(std::string path);
/// True when object has a member named key of the given type.
bool hasJsonValue(const sajson::value& object, const char* key, sajson::type type);
/// The member named key of object; key must be present.
sajson::value getJsonValue(const sajson::value& object, const char* key);
/// The class path entries of a classPath array, with "*.txt" argument files expanded.
std::vector<std::string> extractClassPath(const sajson::value& array);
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

/// The full path of the running executable: from /proc/self/exe, or else the file that argv0
/// names found as a shell finds it (symbolic links followed); null when neither gives one.
const char* getExecutablePath(const char* argv0);
/// True when the process moved into path.
bool changeWorkingDir(const char* path);
/// The absolute path of the current directory; empty when it cannot be read.
std::string getCurrentDirectory();
/// Opens the JVM library at path and finds its two entry points; prints the loader's message on
/// failure.
bool loadJNIFunctions(const char* path, GetDefaultJavaVMInitArgsFunction* getDefaultArgs,
                      CreateJavaVMFunction* createVM);
/// A file's bytes mapped read-only into memory by mapFile.
struct MappedFile {
  /// The file's bytes followed by at least one NUL byte; null while nothing is mapped.
  const char* data = nullptr;
  /// The file's size in bytes.
  size_t size = 0;
  /// The length of the whole mapping, for unmapFile.
  size_t mappedLength = 0;
};
/// Maps the regular file at path whole, with its pages read in one step, when it is large enough
/// for a mapping to pay and at most maxSize bytes long. False when it is not mapped (the caller
/// then reads it).
bool mapFile(const char* path, std::uintmax_t maxSize, MappedFile& file);
/// Releases the mapping of mapFile and leaves file empty.
void unmapFile(MappedFile& file);
/// Prepares the heap for about bytes of allocations to come, so that the memory they touch is
/// faulted in large steps instead of page by page. Changes nothing for small amounts.
void reserveHeap(size_t bytes);
