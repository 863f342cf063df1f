#include "kelvo.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string_view>

#include "dropt.h"

bool verbose = false;
std::string workingDir;
std::string executableName;
std::string configurationPath = "config.json";
std::vector<std::string> cmdLineArgs;
std::vector<std::string> vmArgs;
std::vector<std::string> classPath;
std::string mainClassName;
bool workingDirFromOption = false;
std::string bundleDirectory;
bool inCallerDirectory = false;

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

dropt_error handle_vec_opt(dropt_context* /*context*/, dropt_option const* /*option*/,
                           char const* optionArgument, void* dest) {
  if (optionArgument != nullptr) {
    static_cast<std::vector<std::string>*>(dest)->emplace_back(optionArgument);
  }
  return dropt_error_none;
}

void printUsage(dropt_context* context) {
  printLine(stdout, "Usage: " + executableName + " [java arguments]");
  printLine(stdout, "       " + executableName + " -c [options] [-- [java arguments]]");
  printLine(stdout, "");
  printLine(stdout, "Options:");
  dropt_print_help(stdout, context, nullptr);
  fflush(stdout);
}

/// Index of the last '/' of path, or of the last '\' when it holds no '/'.
const char* findLastSeparator(const char* path) {
  const char* separator = strrchr(path, '/');
  return separator != nullptr ? separator : strrchr(path, '\\');
}

/// path below dir: dir itself for an empty path, path as it is when it is absolute or dir is empty.
std::string below(const std::string& dir, const std::string& path) {
  if (dir.empty() || (!path.empty() && path[0] == '/')) return path;
  if (path.empty()) return dir;
  return dir.back() == '/' ? dir + path : dir + "/" + path;
}

/// A relative path of the bundle (a class path entry, an argument file, the JVM library) as the
/// launch opens it: below bundleDirectory when the program runs in the caller's directory, as it
/// is when the launch runs in the bundle's.
std::string inBundle(const std::string& path) {
  return inCallerDirectory ? below(bundleDirectory, path) : path;
}

/// text with every "$APPDIR" replaced by bundleDirectory.
std::string expandAppDir(const std::string& text) {
  static const std::string name = "$APPDIR";
  size_t at = text.find(name);
  if (at == std::string::npos) return text;
  std::string out;
  size_t from = 0;
  for (; at != std::string::npos; at = text.find(name, from)) {
    out.append(text, from, at - from).append(bundleDirectory);
    from = at + name.size();
  }
  return out.append(text, from, std::string::npos);
}

/// The member key of object, when it has one.
std::optional<sajson::value> findMember(const sajson::value& object, const char* key) {
  const size_t index = object.find_object_key(sajson::literal(key));
  if (index == object.get_length()) return std::nullopt;
  return object.get_object_value(index);
}

/// Reads a workingDirectory value into caller; false when it is neither "bundle" nor "caller".
bool readWorkingDirectory(const sajson::value& value, bool& caller) {
  if (value.get_type() != sajson::TYPE_STRING) return false;
  const std::string text = value.as_string();
  if (text != "bundle" && text != "caller") return false;
  caller = text == "caller";
  return true;
}

/// The message for a workingDirectory member that is neither "bundle" nor "caller"; context names
/// where the member is.
std::string workingDirectoryError(const std::string& context) {
  return "Error: " + context + "'workingDirectory' must be \"bundle\" or \"caller\" in config!";
}

/// Why the array member key cannot be a list of strings handed on as C strings: an element that
/// is no string, or one that holds a NUL character (looked for only when checkNul is set); empty
/// when there is no reason. context names where the member is.
std::string stringListError(const sajson::value& array, const std::string& context, const char* key,
                            bool checkNul) {
  for (size_t i = 0; i < array.get_length(); ++i) {
    const sajson::value element = array.get_array_element(i);
    const std::string what = "Error: " + context + "'" + key + "' element " + std::to_string(i);
    if (element.get_type() != sajson::TYPE_STRING) return what + " is not a string in config!";
    if (checkNul && element.as_string().find('\0') != std::string::npos) {
      return what + " contains a NUL character in config!";
    }
  }
  return std::string();
}

/// Why entry, the launchers member named by this launcher, cannot be used; empty when it can.
/// Every member it names is checked, whether or not the command line replaces it.
std::string launcherEntryError(const sajson::value& entry) {
  const std::string name = "'launchers' entry '" + executableName + "'";
  if (entry.get_type() != sajson::TYPE_OBJECT)
    return "Error: " + name + " is not an object in config!";
  const std::string context = name + ": ";
  if (const auto mainClass = findMember(entry, "mainClass")) {
    if (mainClass->get_type() != sajson::TYPE_STRING) {
      return "Error: " + context + "'mainClass' is not a string in config!";
    }
    if (mainClass->as_string().find('\0') != std::string::npos) {
      return "Error: " + context + "'mainClass' contains a NUL character in config!";
    }
  }
  for (const char* key : {"vmArgs", "arguments"}) {
    const auto list = findMember(entry, key);
    if (!list) continue;
    if (list->get_type() != sajson::TYPE_ARRAY) {
      return "Error: " + context + "'" + key + "' is not an array in config!";
    }
    std::string error = stringListError(*list, context, key, true);
    if (!error.empty()) return error;
  }
  bool caller = false;
  const auto workingDirectory = findMember(entry, "workingDirectory");
  if (workingDirectory && !readWorkingDirectory(*workingDirectory, caller)) {
    return workingDirectoryError(context);
  }
  return std::string();
}

/// Moves the process to where the program runs: into workingDir, unless the program runs in the
/// caller's directory and no "--cwd" named another. Ends the process when the directory cannot
/// be entered, for what the launch read next would be the caller's.
void enterWorkingDirectory(bool caller) {
  inCallerDirectory = caller;
  if (caller && (!workingDirFromOption || workingDir.empty())) {
    progress("Keeping working directory " + getCurrentDirectory() + " ...");
    return;
  }
  if (workingDir.empty()) return;
  progress("Changing working directory to " + workingDir + " ...");
  if (!changeWorkingDir(workingDir.c_str())) {
    fail("Error: failed to change working directory to " + workingDir);
  }
}

/// How reading a whole file ended.
enum class FileRead { complete, failed, tooLarge };

/// "64 MiB": the size limit of the files read, for the messages.
std::string sizeLimitText() { return std::to_string(maxInputFileSize >> 20) + " MiB"; }

/// Reads the file at path into text, but never more than one byte past maxInputFileSize.
/// failed: the file could not be opened, or a read failed (text holds what was read before).
FileRead readWholeFile(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return FileRead::failed;
  // A file that reports its size is refused unread when it is too large, and is otherwise read
  // in one piece: growing the text as it is read would touch fresh pages at every step.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error) {
    if (size > maxInputFileSize) return FileRead::tooLarge;
    if (size > 0) {
      text.resize(static_cast<size_t>(size));
      file.read(&text[0], static_cast<std::streamsize>(size));
      text.resize(static_cast<size_t>(file.gcount()));
    }
  }
  // Files that report no size (a pipe, a device, those under /proc) or grew meanwhile.
  char buffer[65536];
  while (file) {
    const size_t room = static_cast<size_t>(maxInputFileSize) + 1 - text.size();
    file.read(buffer, static_cast<std::streamsize>(std::min(sizeof buffer, room)));
    text.append(buffer, static_cast<size_t>(file.gcount()));
    if (text.size() > maxInputFileSize) return FileRead::tooLarge;
  }
  return file.bad() ? FileRead::failed : FileRead::complete;
}

/// The text of a file: its mapping when the platform maps the file, else its bytes as read.
class FileText {
 public:
  FileText() = default;
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  ~FileText() { unmapFile(mapped_); }

  /// Maps or reads the file at path; what a read gives is that of readWholeFile.
  FileRead load(const std::string& path) {
    if (mapFile(path.c_str(), maxInputFileSize, mapped_)) return FileRead::complete;
    return readWholeFile(path, read_);
  }

  /// The bytes, followed by a NUL.
  const char* c_str() const { return mapped_.data != nullptr ? mapped_.data : read_.c_str(); }
  std::string_view view() const {
    return mapped_.data != nullptr ? std::string_view(mapped_.data, mapped_.size)
                                   : std::string_view(read_);
  }

 private:
  MappedFile mapped_;
  std::string read_;
};

/// About what a launch allocates for a configuration text of size bytes while it is parsed and
/// after: the parser's copy of the text and its tape of one word per byte, then the strings kept
/// with their list and the class path option, which take a few times the bytes of the text.
size_t heapForConfiguration(size_t size) { return size * (1 + sizeof(size_t) + 4); }

/// About what the count entries listed in list bytes take: their strings (each a heap block of
/// its bytes and a little more), the list of the strings, and their part of the class path option.
size_t heapForClassPathList(size_t bytes, size_t count) {
  return 2 * bytes + count * (16 + sizeof(std::string));
}

/// True for the bytes that separate the tokens of a class-path argument file.
bool isTokenSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// True when one of the 8 bytes of word may be a token separator: every separator is below
/// 0x21, and the first byte below 0x21 always sets its high bit in the result (bytes after it
/// may too, falsely, through the borrow).
bool mayHoldTokenSeparator(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101;
  constexpr uint64_t highs = 0x8080808080808080;
  return ((word - 0x21 * ones) & ~word & highs) != 0;
}

/// The next white-space-separated token of text from at on, or an empty view at its end.
std::string_view nextToken(std::string_view text, size_t& at) {
  while (at < text.size() && isTokenSeparator(text[at])) ++at;
  const size_t start = at;
  // Tokens can be megabytes long: eight bytes at a time where none of them can end the token.
  uint64_t word;
  while (at + sizeof word <= text.size()) {
    memcpy(&word, text.data() + at, sizeof word);
    if (mayHoldTokenSeparator(word)) break;
    at += sizeof word;
  }
  while (at < text.size() && !isTokenSeparator(text[at])) ++at;
  return text.substr(start, at - start);
}

/// Appends the entries listed after the first "-classpath" token of the file at path.
void readClassPathFile(const std::string& path, std::vector<std::string>& entries) {
  FileText content;
  switch (content.load(inBundle(path))) {
    case FileRead::tooLarge:
      fail("Error: class path file is larger than " + sizeLimitText() + ": " + path);
    case FileRead::failed:
      // Entries read before a failure could be a silently shortened list: none are taken.
      printLine(stderr, "Warning: failed to read class path file " + path);
      return;
    case FileRead::complete:
      break;
  }
  // Every entry is handed to the JVM as a C string, which would end at the NUL.
  const std::string_view text = content.view();
  if (text.find('\0') != std::string_view::npos) {
    fail("Error: class path file contains a NUL byte: " + path);
  }
  size_t at = 0;
  for (std::string_view token = nextToken(text, at); !token.empty(); token = nextToken(text, at)) {
    if (token.compare(0, 10, "-classpath") != 0) continue;
    const std::string_view list = nextToken(text, at);
    // Pieces up to each ':'; a ':' at the very end adds no entry.
    size_t count = static_cast<size_t>(std::count(list.begin(), list.end(), __CLASS_PATH_DELIM));
    if (!list.empty() && list.back() != __CLASS_PATH_DELIM) ++count;
    reserveHeap(heapForClassPathList(list.size(), count));
    // Room for this file's entries, growing the list geometrically: a configuration can name
    // thousands of argument files, and growing it by each file's count alone would move the
    // whole list once per file.
    if (entries.capacity() - entries.size() < count) {
      entries.reserve(std::max(entries.size() + count, 2 * entries.capacity()));
    }
    size_t start = 0;
    while (start < list.size()) {
      const size_t colon = list.find(__CLASS_PATH_DELIM, start);
      const size_t end = colon == std::string_view::npos ? list.size() : colon;
      entries.emplace_back(list.substr(start, end - start));
      start = end + 1;
    }
    break;
  }
}

/// False when no string of the JSON text can hold a NUL character: the parser ends the text at
/// a NUL byte and refuses control bytes in strings, so only the escape \u0000 makes one.
bool mayHoldNulCharacter(std::string_view text) {
  static const char escape[] = "\\u0000";
  for (size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1)) {
    if (text.compare(at, sizeof escape - 1, escape) == 0) return true;
  }
  return false;
}

/// The string value; ends the process when it holds a NUL character (looked for only when
/// checkNul is set), where the C string handed on to the JVM would end. The message names the
/// value as key, or as element index of the array key when index is given.
std::string configString(const sajson::value& value, bool checkNul, const char* key,
                         std::optional<size_t> index = std::nullopt) {
  std::string text = value.as_string();
  if (checkNul && text.find('\0') != std::string::npos) {
    std::string what = std::string("'") + key + "'";
    if (index) what += " element " + std::to_string(*index);
    fail("Error: " + what + " contains a NUL character in config!");
  }
  return text;
}

/// Ends the process unless every element of the array member key is a string.
void requireStringElements(const sajson::value& array, const char* key) {
  for (size_t i = 0; i < array.get_length(); ++i) {
    if (array.get_array_element(i).get_type() != sajson::TYPE_STRING) {
      fail(std::string("Error: '") + key + "' element " + std::to_string(i) +
           " is not a string in config!");
    }
  }
}

void encodeUtf8Unit(std::string& out, unsigned unit) {
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

/// Stores the heap string text (released with free) as the next JVM option.
void addOption(JavaVMOption* options, uint64_t& vmArgc, char* text) {
  options[vmArgc].optionString = text;
  options[vmArgc].extraInfo = nullptr;
  ++vmArgc;
}

/// Stores a heap copy of text as the next JVM option.
void addOption(JavaVMOption* options, uint64_t& vmArgc, const std::string& text) {
  addOption(options, vmArgc, strdup(text.c_str()));
}

/// The class path option, "-Djava.class.path=" and the entries joined by the delimiter, written
/// straight into the heap string that the JVM gets (released with free).
char* classPathOption() {
  static const char prefix[] = "-Djava.class.path=";
  // In the caller's directory each relative entry is the bundle's: bundleDirectory and a '/' go
  // before it, and an empty entry, the JVM's current directory, is bundleDirectory itself.
  const std::string directory = inBundle("");
  const bool slash = !directory.empty() && directory.back() != '/';
  const auto below = [&](const std::string& entry) {
    return inCallerDirectory && (entry.empty() || entry[0] != '/');
  };
  size_t length = sizeof prefix - 1 + (classPath.empty() ? 0 : classPath.size() - 1);
  for (const std::string& entry : classPath) {
    length += entry.size();
    if (below(entry)) length += directory.size() + (slash && !entry.empty() ? 1 : 0);
  }
  char* const option = static_cast<char*>(malloc(length + 1));
  if (option == nullptr) throw std::bad_alloc();
  char* out = option;
  memcpy(out, prefix, sizeof prefix - 1);
  out += sizeof prefix - 1;
  for (size_t i = 0; i < classPath.size(); ++i) {
    if (i != 0) *out++ = __CLASS_PATH_DELIM;
    if (below(classPath[i])) {
      memcpy(out, directory.data(), directory.size());
      out += directory.size();
      if (slash && !classPath[i].empty()) *out++ = '/';
    }
    memcpy(out, classPath[i].data(), classPath[i].size());
    out += classPath[i].size();
  }
  *out = '\0';
  return option;
}

/// result, or null when the lookup or the call before it threw (the exception is cleared).
jobject unlessThrown(JNIEnv* env, jobject result) {
  if (!env->ExceptionCheck()) return result;
  env->ExceptionClear();
  return nullptr;
}

/// What the method name with signature returns for object, or null when the method is missing
/// or throws (the exception is cleared).
jobject callObjectMethod(JNIEnv* env, jobject object, const char* name, const char* signature) {
  if (object == nullptr) return nullptr;
  jmethodID method = env->GetMethodID(env->GetObjectClass(object), name, signature);
  return unlessThrown(env, method != nullptr ? env->CallObjectMethod(object, method) : nullptr);
}

/// What the static method name with signature of java.lang.Thread returns, or null as above.
jobject callThreadMethod(JNIEnv* env, const char* name, const char* signature) {
  jclass threadClass = env->FindClass("java/lang/Thread");
  jmethodID method =
      threadClass != nullptr ? env->GetStaticMethodID(threadClass, name, signature) : nullptr;
  return unlessThrown(
      env, method != nullptr ? env->CallStaticObjectMethod(threadClass, method) : nullptr);
}

/// What the method name of object returns as modified UTF-8 bytes; empty when it gives no string.
std::string callStringMethod(JNIEnv* env, jobject object, const char* name) {
  auto text = static_cast<jstring>(callObjectMethod(env, object, name, "()Ljava/lang/String;"));
  if (text == nullptr) return std::string();
  const char* bytes = env->GetStringUTFChars(text, nullptr);
  if (bytes == nullptr) {
    env->ExceptionClear();
    return std::string();
  }
  std::string copy(bytes);
  env->ReleaseStringUTFChars(text, bytes);
  return copy;
}

/// True when the exception FindClass left pending says no more than that the class name (with
/// '/') is not on the class path: a NoClassDefFoundError whose message is that name. The
/// exception stays pending.
bool isMissingClass(JNIEnv* env, const std::string& name) {
  jthrowable thrown = env->ExceptionOccurred();
  if (thrown == nullptr) return true;
  env->ExceptionClear();
  jclass errorClass = env->FindClass("java/lang/NoClassDefFoundError");
  const bool missing = errorClass != nullptr && env->IsInstanceOf(thrown, errorClass) &&
                       callStringMethod(env, thrown, "getMessage") == toModifiedUtf8(name);
  env->ExceptionClear();
  env->Throw(thrown);
  return missing;
}

/// Hands the exception that main left pending to the uncaught-exception handler of the current
/// thread, as the JVM does for a thread that ends. Without a handler of the thread's own or a
/// default one, the JVM describes the exception.
void dispatchUncaughtException(JNIEnv* env) {
  jthrowable thrown = env->ExceptionOccurred();
  env->ExceptionClear();
  const char* handlerSignature = "()Ljava/lang/Thread$UncaughtExceptionHandler;";
  jobject thread = callThreadMethod(env, "currentThread", "()Ljava/lang/Thread;");
  jobject defaultHandler =
      callThreadMethod(env, "getDefaultUncaughtExceptionHandler", handlerSignature);
  // A thread without a handler of its own answers with its group, which passes the exception
  // on to the default handler or prints it.
  jobject handler = callObjectMethod(env, thread, "getUncaughtExceptionHandler", handlerSignature);
  jobject group = callObjectMethod(env, thread, "getThreadGroup", "()Ljava/lang/ThreadGroup;");
  jmethodID uncaughtException =
      handler != nullptr ? env->GetMethodID(env->GetObjectClass(handler), "uncaughtException",
                                            "(Ljava/lang/Thread;Ljava/lang/Throwable;)V")
                         : nullptr;
  env->ExceptionClear();
  if (uncaughtException == nullptr ||
      (env->IsSameObject(handler, group) && defaultHandler == nullptr)) {
    env->Throw(thrown);
    env->ExceptionDescribe();
    return;
  }
  env->CallVoidMethod(handler, uncaughtException, thread, thrown);
  jthrowable fromHandler = env->ExceptionOccurred();
  if (fromHandler == nullptr) return;
  env->ExceptionClear();
  const std::string className = callStringMethod(env, env->GetObjectClass(fromHandler), "getName");
  printLine(stderr, "\nException: " + className +
                        " thrown from the UncaughtExceptionHandler in thread \"" +
                        callStringMethod(env, thread, "getName") + "\"");
}

/// The VM body: creates the JVM, runs the main class's main method and ends the process.
[[noreturn]] void runJavaVM(CreateJavaVMFunction JNI_CreateJavaVM, JavaVMInitArgs& vmInitArgs,
                            uint64_t vmArgc, JavaVMOption* options) {
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  progress("Creating Java VM ...");
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &vmInitArgs) < 0) {
    fail("Error: failed to create Java VM!");
  }

  progress("Passing command line arguments ...");
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray args =
      env->NewObjectArray(static_cast<jsize>(cmdLineArgs.size()), stringClass, nullptr);
  for (size_t i = 0; i < cmdLineArgs.size(); ++i) {
    progress("  # " + cmdLineArgs[i]);
    jstring arg = env->NewStringUTF(toModifiedUtf8(cmdLineArgs[i]).c_str());
    env->SetObjectArrayElement(args, static_cast<jsize>(i), arg);
  }

  progress("Loading main class ...");
  std::string className = mainClassName;
  for (char& c : className) {
    if (c == '.') c = '/';
  }
  jclass mainClass = env->FindClass(toModifiedUtf8(className).c_str());
  if (mainClass == nullptr) {
    // Why the class could not be loaded, unless it is simply not there.
    if (!isMissingClass(env, className)) env->ExceptionDescribe();
    fail("Error: failed to find main class " + className);
  }
  jmethodID mainMethod = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
  if (mainMethod == nullptr) fail("Error: failed to find main method in " + className);

  progress("Invoking static " + mainClassName + ".main() function ...");
  env->CallStaticVoidMethod(mainClass, mainMethod, args);
  int status = 0;
  if (env->ExceptionCheck()) {
    dispatchUncaughtException(env);
    status = 1;
  }
  vm->DestroyJavaVM();
  progress("Destroyed Java VM ...");

  for (uint64_t i = 0; i < vmArgc; ++i) free(options[i].optionString);
  delete[] options;
  exit(status);
}

}  // namespace

std::string toModifiedUtf8(const std::string& text) {
  // U+FFFD, which stands for each malformed part.
  static const char replacementCharacter[] = "\xEF\xBF\xBD";
  const size_t size = text.size();
  const auto byteAt = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
  const auto continuesAt = [&](size_t k) { return k < size && isContinuationByte(byteAt(k)); };
  std::string out;
  out.reserve(size);
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = byteAt(i);
    // The bytes taken by this character, or by this malformed part when it is not valid.
    size_t length = 1;
    bool valid = false;
    if (lead == 0) {
      out += "\xC0\x80";  // modified UTF-8 holds no zero byte
      ++i;
      continue;
    }
    if (lead < 0x80) {
      valid = true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      if (continuesAt(i + 1)) {
        valid = true;
        length = 2;
      }
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      // E0 80..9F would be an overlong form.
      if (continuesAt(i + 1) && !(lead == 0xE0 && byteAt(i + 1) < 0xA0)) {
        length = continuesAt(i + 2) ? 3 : 2;
        // ED A0..BF is a surrogate: java replaces the three bytes as one.
        valid = length == 3 && !(lead == 0xED && byteAt(i + 1) >= 0xA0);
      }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      // F0 80..8F would be an overlong form, F4 90.. lies beyond U+10FFFF.
      if (continuesAt(i + 1) && !(lead == 0xF0 && byteAt(i + 1) < 0x90) &&
          !(lead == 0xF4 && byteAt(i + 1) > 0x8F)) {
        length = !continuesAt(i + 2) ? 2 : !continuesAt(i + 3) ? 3 : 4;
        valid = length == 4;
      }
    }
    if (!valid) {
      out += replacementCharacter;
    } else if (length == 4) {
      const unsigned codePoint = ((lead & 0x07u) << 18) | ((byteAt(i + 1) & 0x3Fu) << 12) |
                                 ((byteAt(i + 2) & 0x3Fu) << 6) | (byteAt(i + 3) & 0x3Fu);
      const unsigned offset = codePoint - 0x10000;
      encodeUtf8Unit(out, 0xD800 + (offset >> 10));
      encodeUtf8Unit(out, 0xDC00 + (offset & 0x3FF));
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

uint64_t requestedThreadStackSize(const JavaVMInitArgs& vmInitArgs) {
  struct Option {
    const char* prefix;
    uint64_t unit;
  };
  static const Option options[] = {{"-Xss", 1}, {"-XX:ThreadStackSize=", 1024}};
  uint64_t size = 0;
  for (jint i = 0; i < vmInitArgs.nOptions; ++i) {
    const char* text = vmInitArgs.options[i].optionString;
    if (text == nullptr) continue;
    for (const Option& option : options) {
      const size_t prefixLength = strlen(option.prefix);
      if (strncmp(text, option.prefix, prefixLength) != 0) continue;
      const char* digits = text + prefixLength;
      const char* end = digits;
      uint64_t value = 0;
      bool wellFormed = *end >= '0' && *end <= '9';
      for (; *end >= '0' && *end <= '9'; ++end) {
        const auto digit = static_cast<uint64_t>(*end - '0');
        if (value > (UINT64_MAX - digit) / 10) wellFormed = false;
        value = value * 10 + digit;
      }
      uint64_t multiplier = option.unit;
      switch (*end) {
        case '\0':
          break;
        case 'k':
        case 'K':
          multiplier *= uint64_t{1} << 10;
          break;
        case 'm':
        case 'M':
          multiplier *= uint64_t{1} << 20;
          break;
        case 'g':
        case 'G':
          multiplier *= uint64_t{1} << 30;
          break;
        default:
          wellFormed = false;
      }
      if (*end != '\0' && end[1] != '\0') wellFormed = false;
      if (wellFormed && value > UINT64_MAX / multiplier) wellFormed = false;
      if (wellFormed) size = value * multiplier;
    }
  }
  return size;
}

uint64_t defaultThreadStackSize(GetDefaultJavaVMInitArgsFunction getDefaultArgs) {
  JDK1_1InitArgs args;
  memset(&args, 0, sizeof args);
  args.version = JNI_VERSION_1_1;
  // The JVM refuses the version but fills javaStackSize all the same, so the result says nothing.
  getDefaultArgs(&args);
  return args.javaStackSize > 0 ? static_cast<uint64_t>(args.javaStackSize) : 0;
}

std::string getExecutableDirectory(const char* path) {
  const char* separator = findLastSeparator(path);
  return separator != nullptr ? std::string(path, separator) : std::string();
}

std::string getExecutableName(const char* path) {
  const char* separator = findLastSeparator(path);
  return separator != nullptr ? std::string(separator + 1) : std::string(path);
}

bool setCmdLineArguments(int argc, char** argv) {
  // An empty argument vector (argc 0) is possible through execve.
  const char* argv0 = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  char** args = argc > 0 ? argv + 1 : argv;
  const char* executablePath = getExecutablePath(argv0);
  // Going on without the bundle's directory would read the caller's config.json and JVM library.
  if (executablePath == nullptr) {
    fail(std::string("Error: failed to find the launcher's own directory: ") + argv0);
  }
  workingDir = getExecutableDirectory(executablePath);
  // The path is absolute: nothing before its only '/' is the root directory.
  if (workingDir.empty()) workingDir = "/";
  executableName = getExecutableName(executablePath);

  bool cli = false;
  bool help = false;
  bool verboseFlag = false;
  bool console = false;
  char const* cwdValue = nullptr;
  char const* configValue = nullptr;
  const dropt_option options[] = {
      {'c', "cli", "Enables this command line interface.", nullptr, dropt_handle_bool, &cli,
       dropt_attr_optional_value, 0},
      {'h', "help", "Shows help.", nullptr, dropt_handle_bool, &help, dropt_attr_halt, 0},
      {'?', nullptr, nullptr, nullptr, dropt_handle_bool, &help,
       dropt_attr_halt | dropt_attr_hidden, 0},
      {'\0', "cwd", "Sets the working directory.", nullptr, dropt_handle_string, &cwdValue,
       dropt_attr_optional_value, 0},
      {'\0', "config", "Specifies the configuration file.", "config.json", dropt_handle_string,
       &configValue, dropt_attr_optional_value, 0},
      {'v', "verbose", "Prints additional information.", nullptr, dropt_handle_bool, &verboseFlag,
       dropt_attr_optional_value, 0},
      {'\0', "console", "Attachs a console window. [Windows only]", nullptr, dropt_handle_bool,
       &console, dropt_attr_optional_value, 0},
      {'J', nullptr, "JVM argument", "-Xmx512m", handle_vec_opt, &vmArgs, 0, 0},
      {'\0', nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0},
  };

  dropt_context* context = dropt_new_context(options);
  if (context == nullptr) fail("Error: failed to parse command line!");

  char** rest = args;
  if (*args != nullptr && (strcmp(*args, "--cli") == 0 || strcmp(*args, "-c") == 0)) {
    rest = dropt_parse(context, -1, args);
    if (dropt_get_error(context) != dropt_error_none) fail(dropt_get_error_message(context));
    if (help) {
      printUsage(context);
    } else {
      verbose = verboseFlag;
      if (cwdValue != nullptr) {
        progress(std::string("Using working directory ") + cwdValue + " ...");
        workingDir = cwdValue;
        workingDirFromOption = true;
      }
      if (configValue != nullptr) {
        progress(std::string("Using configuration file ") + configValue + " ...");
        configurationPath = configValue;
      }
    }
  }
  for (; rest != nullptr && *rest != nullptr; ++rest) cmdLineArgs.emplace_back(*rest);

  dropt_free_context(context);
  return !help;
}

namespace {

/// readConfigurationFile; mayHoldNul tells whether a string of the document may hold a NUL.
sajson::document parseConfigurationFile(const std::string& path, bool& mayHoldNul) {
  FileText text;
  if (text.load(below(workingDir, path)) == FileRead::tooLarge) {
    // Whatever it holds, the launch takes place in the bundle's directory.
    enterWorkingDirectory(false);
    fail("Error: configuration file is larger than " + sizeLimitText() + ": " + path);
  }
  mayHoldNul = mayHoldNulCharacter(text.view());
  reserveHeap(heapForConfiguration(text.view().size()));
  return sajson::parse(sajson::literal(text.c_str()));
}

/// extractClassPath; checkNul as for configString.
std::vector<std::string> extractClassPath(const sajson::value& array, bool checkNul) {
  requireStringElements(array, "classPath");
  std::vector<std::string> entries;
  entries.reserve(array.get_length());
  for (size_t i = 0; i < array.get_length(); ++i) {
    std::string entry = configString(array.get_array_element(i), checkNul, "classPath", i);
    if (entry.size() >= 4 && memcmp(entry.data() + entry.size() - 4, ".txt", 4) == 0) {
      readClassPathFile(entry, entries);
    } else {
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

}  // namespace

sajson::document readConfigurationFile(std::string path) {
  bool mayHoldNul = true;
  return parseConfigurationFile(path, mayHoldNul);
}

bool hasJsonValue(const sajson::value& object, const char* key, sajson::type type) {
  const size_t index = object.find_object_key(sajson::literal(key));
  if (index == object.get_length()) return false;
  return object.get_object_value(index).get_type() == type;
}

sajson::value getJsonValue(const sajson::value& object, const char* key) {
  return object.get_object_value(object.find_object_key(sajson::literal(key)));
}

std::vector<std::string> extractClassPath(const sajson::value& array) {
  return extractClassPath(array, true);
}

void loadConfiguration() {
  const std::string path = configurationPath;
  try {
    bool mayHoldNul = true;
    const sajson::document document = parseConfigurationFile(path, mayHoldNul);
    // A configuration that says nothing runs in the bundle's directory, as without the member.
    if (!document.is_valid()) {
      enterWorkingDirectory(false);
      fail("Error: failed to load configuration: " + path);
    }

    const sajson::value root = document.get_root();
    if (root.get_type() != sajson::TYPE_OBJECT) {
      enterWorkingDirectory(false);
      fail("Error: config root must be a JSON object: " + path);
    }
    std::optional<sajson::value> entry;
    if (const auto launchers = findMember(root, "launchers")) {
      if (launchers->get_type() != sajson::TYPE_OBJECT) {
        fail("Error: 'launchers' is not an object in config!");
      }
      const size_t index =
          launchers->find_object_key(sajson::string(executableName.data(), executableName.size()));
      if (index != launchers->get_length()) {
        entry = launchers->get_object_value(index);
        const std::string error = launcherEntryError(*entry);
        if (!error.empty()) fail(error);
        progress("Using launcher entry " + executableName + " ...");
      }
    }
    // The members that the launcher's entry names replace the top level's.
    const auto programMember = [&](const char* key) {
      if (entry) {
        if (auto found = findMember(*entry, key)) return found;
      }
      return findMember(root, key);
    };

    bool caller = false;
    const auto workingDirectory = programMember("workingDirectory");
    if (workingDirectory && !readWorkingDirectory(*workingDirectory, caller)) {
      fail(workingDirectoryError(""));
    }
    enterWorkingDirectory(caller);

    const auto args = programMember("vmArgs");
    if (vmArgs.empty() && args && args->get_type() == sajson::TYPE_ARRAY) {
      requireStringElements(*args, "vmArgs");
      vmArgs.reserve(args->get_length());
      for (size_t i = 0; i < args->get_length(); ++i) {
        vmArgs.push_back(configString(args->get_array_element(i), mayHoldNul, "vmArgs", i));
      }
    }
    const auto mainClass = programMember("mainClass");
    if (!mainClass || mainClass->get_type() != sajson::TYPE_STRING) {
      fail("Error: no 'mainClass' element found in config!");
    }
    mainClassName = configString(*mainClass, mayHoldNul, "mainClass");
    if (!hasJsonValue(root, "classPath", sajson::TYPE_ARRAY)) {
      fail("Error: no 'classPath' array found in config!");
    }
    classPath = extractClassPath(getJsonValue(root, "classPath"), mayHoldNul);
    if (const auto arguments = programMember("arguments")) {
      if (arguments->get_type() != sajson::TYPE_ARRAY) {
        fail("Error: 'arguments' is not an array in config!");
      }
      const std::string error = stringListError(*arguments, "", "arguments", mayHoldNul);
      if (!error.empty()) fail(error);
      if (cmdLineArgs.empty()) {
        for (size_t i = 0; i < arguments->get_length(); ++i) {
          cmdLineArgs.push_back(arguments->get_array_element(i).as_string());
        }
      }
    }
  } catch (const std::exception&) {
    // Only allocation throws here (std::bad_alloc, or std::length_error for a size beyond
    // what a string can hold): a file too large for memory cannot be loaded, not a crash.
    fail("Error: failed to load configuration: " + path);
  }
}

void launchJavaVM(LaunchJavaVMCallback callback) {
  // Before any directory change: a relative workingDir is taken from where the launcher started.
  bundleDirectory = !workingDir.empty() && workingDir[0] == '/'
                        ? workingDir
                        : below(getCurrentDirectory(), workingDir);
  // Reads the configuration from the bundle's directory and then enters the directory in which
  // the program runs.
  loadConfiguration();

  progress("Loading JVM runtime library ...");
  GetDefaultJavaVMInitArgsFunction JNI_GetDefaultJavaVMInitArgs = nullptr;
  CreateJavaVMFunction JNI_CreateJavaVM = nullptr;
  if (!loadJNIFunctions(inBundle(jvmLibraryPath).c_str(), &JNI_GetDefaultJavaVMInitArgs,
                        &JNI_CreateJavaVM)) {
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

  progress("Passing VM options ...");
  uint64_t vmArgc = 0;
  JavaVMOption* options = new JavaVMOption[2 + vmArgs.size()];
  addOption(options, vmArgc, classPathOption());
  for (const std::string& arg : vmArgs) {
    const std::string option = expandAppDir(arg);
    progress("  # " + option);
    addOption(options, vmArgc, option);
  }
  // Monitoring tools name the application by this property, as for the java command: the main
  // class as configured, then the arguments, separated by blanks.
  std::string commandOption = "-Dsun.java.command=" + mainClassName;
  for (const std::string& arg : cmdLineArgs) commandOption.append(1, ' ').append(arg);
  addOption(options, vmArgc, commandOption);
  assert(vmArgc == 2 + vmArgs.size());
  vmInitArgs.nOptions = static_cast<jint>(vmArgc);
  vmInitArgs.options = options;

  const auto body = [&JNI_CreateJavaVM, &vmInitArgs, &vmArgc, &options] {
    runJavaVM(JNI_CreateJavaVM, vmInitArgs, vmArgc, options);
  };
  callback(body, vmInitArgs);
}
