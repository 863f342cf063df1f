#pragma once
// The JVM run: the options handed to JNI_CreateJavaVM, the thread stack they ask for, and the VM
// body that creates the JVM and calls the main class's main method.

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// The thread stack size in bytes that the options of the record ask for: the last well-formed
/// -Xss<n>[k|K|m|M|g|G] (n in bytes) or -XX:ThreadStackSize=<n>[k|K|m|M|g|G] (n in kilobytes);
/// 0 when none asks for a size or the last asks for 0. A malformed value is left to the JVM.
uint64_t requestedThreadStackSize(const JavaVMInitArgs& vmInitArgs);
/// The JVM's default thread stack size in bytes, from a JNI 1.1 record; 0 when it gives none.
uint64_t defaultThreadStackSize(GetDefaultJavaVMInitArgsFunction getDefaultArgs);

/// Where the VM body sends what it says: progress lines (shown with "-v") and lines of its own for
/// standard error.
struct JvmRunReport {
  std::function<void(const std::string&)> progress;
  std::function<void(const std::string&)> errorLine;
};

/// How a run of the VM body ended: the exit status of the process, and the launcher's error line
/// when it stopped short of main's end (status 1).
struct JvmRunOutcome {
  int status = 0;
  std::string error;
};

/// The VM body: creates the JVM with vmInitArgs, sets java.class.path to plainClassPath when
/// there is one, calls the static main of mainClassName with args, hands an exception main left
/// pending to the uncaught-exception handler and destroys the JVM. An error leaves the JVM as it
/// is, for the process to end.
JvmRunOutcome runJavaVM(CreateJavaVMFunction JNI_CreateJavaVM, JavaVMInitArgs& vmInitArgs,
                        const std::string& mainClassName, const std::vector<std::string>& args,
                        const std::optional<std::string>& plainClassPath,
                        const JvmRunReport& report);
