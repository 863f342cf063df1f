#include "kelvo.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "dropt.h"

bool verbose = false;
std::string workingDir;
std::string executableName;
std::string configurationPath = "config.json";
std::vector<std::string> cmdLineArgs;
std::vector<std::string> vmArgs;
std::vector<std::string_view> classPath;
std::string mainClassName;
bool workingDirFromOption = false;
std::string bundleDirectory;
bool inCallerDirectory = false;

namespace {

/// True when the configuration asks for the class path through bundleDescriptor.
bool classPathDescriptor = false;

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

/// True for the bytes that separate the tokens of a class-path argument file: those that java
/// takes as white space in an @argfile (a vertical tab is none).
bool isTokenSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

/// True when one of the 8 bytes of word may need a look of its own inside an unquoted token: a
/// separator, a quote or '#' (all below 0x24 but the single quote, 0x27). Bytes at and above 0x80
/// never do; a borrow may flag a byte after a flagged one, falsely.
bool mayHoldSpecialByte(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101;
  constexpr uint64_t highs = 0x8080808080808080;
  const uint64_t quotes = word ^ (0x27 * ones);
  return (((word - 0x24 * ones) & ~word) | ((quotes - ones) & ~quotes)) & highs;
}

/// The tokens of a class-path argument file, read as java reads an @argfile: white space
/// separates them; '#' at the start of a token makes the rest of the line a comment; single or
/// double quotes keep the white space between them and end at the closing quote or, unclosed, at
/// the line's end; inside quotes a backslash takes the next byte as it is, but for n, t, r and f
/// (those control bytes) and a line end, which joins the next line without its leading white
/// space. An unquoted '#' inside a token makes the rest of the line a comment too, and drops the
/// token's bytes since its last quote; what the token had before them is joined to the next
/// token. Each token is written unquoted over the text, so the views stay valid as long as the
/// text.
class ArgumentFileTokens {
 public:
  ArgumentFileTokens(char* text, size_t size) : text_(text), size_(size) {}

  /// The next token into token; false at the end of the text, or with the reason in error when
  /// the text ends right after a backslash inside quotes.
  bool next(std::string_view& token, std::string* error) {
    dropped_ = false;
    for (;;) {
      while (at_ < size_ && isTokenSeparator(text_[at_])) ++at_;
      if (at_ == size_) return false;
      if (text_[at_] == '#') {
        skipLine();
        continue;
      }
      const size_t start = at_;
      size_t out = at_;
      bool whole = true;
      cut_ = false;
      if (!readToken(start, out, whole, error)) return false;
      if (!whole) {
        dropped_ = true;
        continue;
      }
      token = std::string_view(text_ + start, out - start);
      return true;
    }
  }

  /// True when an unquoted '#' cut bytes out of the last token given.
  bool cut() const { return cut_; }
  /// True when an unquoted '#' dropped a whole token on the way to the last token given (or to
  /// the end of the text).
  bool dropped() const { return dropped_; }

 private:
  void skipLine() {
    while (at_ < size_ && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
  }

  /// Reads the token at at_, writing its bytes from out on; whole is false when nothing of it
  /// is left.
  bool readToken(size_t start, size_t& out, bool& whole, std::string* error) {
    char quote = '\0';
    // The end of the bytes that a '#' leaves of the token: those up to its last quote.
    size_t kept = start;
    while (at_ < size_) {
      const char c = text_[at_];
      if (quote == '\0') {
        // List tokens can be megabytes long: eight bytes at a time where none needs a look.
        uint64_t word;
        if (at_ + sizeof word <= size_) {
          memcpy(&word, text_ + at_, sizeof word);
          if (!mayHoldSpecialByte(word)) {
            // Until a quote has been taken out, the token's bytes are where they belong.
            if (out != at_) memmove(text_ + out, text_ + at_, sizeof word);
            at_ += sizeof word;
            out += sizeof word;
            continue;
          }
        }
        if (isTokenSeparator(c)) break;
        ++at_;
        if (c == '"' || c == '\'') {
          quote = c;
          kept = out;
        } else if (c == '#') {
          cut_ = true;
          out = kept;
          skipLine();
          while (at_ < size_ && isTokenSeparator(text_[at_])) ++at_;
          // At the end of the text what was kept goes as well.
          if (out == start || at_ == size_) {
            whole = false;
            return true;
          }
        } else {
          text_[out++] = c;
        }
        continue;
      }
      if (c == '\n' || c == '\r') break;
      ++at_;
      if (c == quote) {
        quote = '\0';
        kept = out;
      } else if (c != '\\') {
        text_[out++] = c;
      } else {
        if (at_ < size_ && (text_[at_] == '\n' || text_[at_] == '\r')) {
          while (at_ < size_ && isTokenSeparator(text_[at_])) ++at_;
        }
        if (at_ == size_) {
          *error = "ends with a backslash inside quotes";
          return false;
        }
        const char escaped = text_[at_];
        // After a joined line end the byte is the next line's first, taken as it is.
        if (text_[at_ - 1] == '\\') {
          text_[out++] = escaped == 'n'   ? '\n'
                         : escaped == 't' ? '\t'
                         : escaped == 'r' ? '\r'
                         : escaped == 'f' ? '\f'
                                          : escaped;
          ++at_;
        }
      }
    }
    return true;
  }

  char* text_;
  size_t size_;
  size_t at_ = 0;
  bool cut_ = false;
  bool dropped_ = false;
};

/// False when no string of the JSON text can hold a NUL character: the parser ends the text at
/// a NUL byte and refuses control bytes in strings, so only the escape \u0000 makes one.
bool mayHoldNulCharacter(std::string_view text) {
  static const char escape[] = "\\u0000";
  for (size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1)) {
    if (text.compare(at, sizeof escape - 1, escape) == 0) return true;
  }
  return false;
}

/// How the messages name a value of the configuration: 'key', or 'key' element index.
std::string valueName(const char* key, std::optional<size_t> index) {
  std::string name = std::string("'") + key + "'";
  if (index) name += " element " + std::to_string(*index);
  return name;
}

/// The message for a string of the configuration that holds a NUL character.
std::string nulCharacterError(const char* key, std::optional<size_t> index) {
  return "Error: " + valueName(key, index) + " contains a NUL character in config!";
}

/// The string value as a view into its document; false with the message in error when it holds
/// a NUL character (looked for only when checkNul is set), where the C string handed on to the
/// JVM would end.
bool configString(const sajson::value& value, bool checkNul, const char* key,
                  std::optional<size_t> index, std::string_view& text, std::string* error) {
  const sajson::string bytes = value.as_string_view();
  text = std::string_view(bytes.data(), bytes.length());
  if (checkNul && text.find('\0') != std::string_view::npos) {
    *error = nulCharacterError(key, index);
    return false;
  }
  return true;
}

/// False with the message in error unless every element of the array member key is a string.
bool requireStringElements(const sajson::value& array, const char* key, std::string* error) {
  for (size_t i = 0; i < array.get_length(); ++i) {
    if (array.get_array_element(i).get_type() != sajson::TYPE_STRING) {
      *error = "Error: " + valueName(key, i) + " is not a string in config!";
      return false;
    }
  }
  return true;
}

/// The member key of object when it has the type wanted; nothing when it is missing or has
/// another type.
std::optional<sajson::value> findMember(const sajson::value& object, const char* key,
                                        sajson::type type) {
  const size_t index = object.find_object_key(sajson::literal(key));
  if (index == object.get_length()) return std::nullopt;
  const sajson::value member = object.get_object_value(index);
  if (member.get_type() != type) return std::nullopt;
  return member;
}

/// The member key of object, of whatever type; nothing when it is missing.
std::optional<sajson::value> findMember(const sajson::value& object, const char* key) {
  const size_t index = object.find_object_key(sajson::literal(key));
  if (index == object.get_length()) return std::nullopt;
  return object.get_object_value(index);
}

/// path below dir: dir itself for an empty path, path as it is when it is absolute or dir is empty.
std::string below(const std::string& dir, std::string_view path) {
  if (dir.empty() || (!path.empty() && path[0] == '/')) return std::string(path);
  if (path.empty()) return dir;
  std::string joined = dir;
  if (joined.back() != '/') joined += '/';
  return joined.append(path);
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

/// Reads a workingDirectory value; false when it is neither "bundle" nor "caller".
bool readWorkingDirectory(const sajson::value& value, WorkingDirectory& workingDirectory) {
  if (value.get_type() != sajson::TYPE_STRING) return false;
  const sajson::string text = value.as_string_view();
  const std::string_view name(text.data(), text.length());
  if (name != "bundle" && name != "caller") return false;
  workingDirectory = name == "caller" ? WorkingDirectory::caller : WorkingDirectory::bundle;
  return true;
}

/// The message for a workingDirectory member that is neither "bundle" nor "caller"; context names
/// where the member is ("" for the top level).
std::string workingDirectoryError(const std::string& context) {
  return "Error: " + context + "'workingDirectory' must be \"bundle\" or \"caller\" in config!";
}

/// Why the entry of this launcher in "launchers" cannot be used; empty when it can. Every member
/// it names is checked, whatever the command line replaces, so that its strings need no check
/// later.
std::string launcherEntryError(const sajson::value& entry) {
  const std::string name = "'launchers' entry '" + executableName + "'";
  if (entry.get_type() != sajson::TYPE_OBJECT) {
    return "Error: " + name + " is not an object in config!";
  }
  const std::string context = "Error: " + name + ": ";
  const auto nulIn = [](const sajson::value& value) {
    const sajson::string text = value.as_string_view();
    return memchr(text.data(), '\0', text.length()) != nullptr;
  };
  if (const auto mainClass = findMember(entry, "mainClass")) {
    if (mainClass->get_type() != sajson::TYPE_STRING) {
      return context + "'mainClass' is not a string in config!";
    }
    if (nulIn(*mainClass)) return context + "'mainClass' contains a NUL character in config!";
  }
  for (const char* key : {"vmArgs", "arguments"}) {
    const auto list = findMember(entry, key);
    if (!list) continue;
    if (list->get_type() != sajson::TYPE_ARRAY) {
      return context + valueName(key, std::nullopt) + " is not an array in config!";
    }
    for (size_t i = 0; i < list->get_length(); ++i) {
      const sajson::value element = list->get_array_element(i);
      if (element.get_type() != sajson::TYPE_STRING) {
        return context + valueName(key, i) + " is not a string in config!";
      }
      if (nulIn(element))
        return context + valueName(key, i) + " contains a NUL character in config!";
    }
  }
  WorkingDirectory workingDirectory;
  const auto member = findMember(entry, "workingDirectory");
  if (member && !readWorkingDirectory(*member, workingDirectory)) {
    return workingDirectoryError(name + ": ");
  }
  return std::string();
}

/// A relative path of the bundle (a class path entry, the JVM library) as the launch opens it
/// once it is in its working directory: below bundleDirectory when the program runs in the
/// caller's directory, as it is in the bundle's.
std::string inBundle(std::string_view path) {
  return inCallerDirectory ? below(bundleDirectory, path) : std::string(path);
}

/// Moves the process to where the program runs: into workingDir, unless the program runs in the
/// caller's directory and no "--cwd" named another. Ends the process when the directory cannot
/// be entered, for what the launch read next would be the caller's.
void enterWorkingDirectory(WorkingDirectory workingDirectory) {
  inCallerDirectory = workingDirectory == WorkingDirectory::caller;
  if (inCallerDirectory && (!workingDirFromOption || workingDir.empty())) {
    progress("Keeping working directory " + getCurrentDirectory() + " ...");
    return;
  }
  if (workingDir.empty()) return;
  progress("Changing working directory to " + workingDir + " ...");
  if (!changeWorkingDir(workingDir.c_str())) {
    fail("Error: failed to change working directory to " + workingDir);
  }
}

/// True when the JVM takes the value of option as a list of paths separated by
/// __CLASS_PATH_DELIM.
bool isPathListOption(const std::string& option) {
  static const char* const prefixes[] = {
      "-Djava.class.path=",         "-Djava.library.path=",     "-Djdk.module.path=",
      "-Djdk.module.upgrade.path=", "-Dsun.boot.library.path=", "--module-path=",
      "--upgrade-module-path=",     "--patch-module=",          "-Xbootclasspath/a:",
      "-XX:SharedArchiveFile="};
  for (const char* prefix : prefixes) {
    if (option.compare(0, strlen(prefix), prefix) == 0) return true;
  }
  return false;
}

/// Why the bundle's directory cannot stand where the launch puts it: the separator of path lists
/// in it would split the class path (in the caller's directory, where relative entries are given
/// below it) or the path list of an option that names it by $APPDIR; empty when it can.
std::string bundleDirectoryError() {
  const std::string separator(1, __CLASS_PATH_DELIM);
  if (bundleDirectory.find(__CLASS_PATH_DELIM) == std::string::npos) return std::string();
  const auto relative = [](std::string_view entry) { return entry.empty() || entry[0] != '/'; };
  if (inCallerDirectory && std::any_of(classPath.begin(), classPath.end(), relative)) {
    return "Error: the bundle's directory contains '" + separator +
           "', the class path separator: " + bundleDirectory;
  }
  for (const std::string& arg : vmArgs) {
    if (isPathListOption(arg) && arg.find("$APPDIR") != std::string::npos) {
      return "Error: the bundle's directory contains '" + separator +
             "', the path separator of the option: " + arg;
    }
  }
  return std::string();
}

/// The last line of every configuration that cannot be loaded.
std::string loadFailure(const std::string& path) {
  return "Error: failed to load configuration: " + path;
}

/// The texts that classPath points into: the configuration's document and its argument files.
/// Like the rest of the launch state they live as long as the process.
struct ClassPathTexts {
  std::unique_ptr<sajson::document> document;
  std::vector<FileText> argumentFiles;
};
ClassPathTexts classPathTexts;

void encodeUtf8Unit(std::string& out, unsigned unit) {
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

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
/// thread, as the JVM does for a thread that ends; what the handler throws in turn is reported as
/// the JVM reports it. Only when no handler can be had does the JVM describe the exception.
void dispatchUncaughtException(JNIEnv* env) {
  jthrowable thrown = env->ExceptionOccurred();
  env->ExceptionClear();
  const char* handlerSignature = "()Ljava/lang/Thread$UncaughtExceptionHandler;";
  jobject thread = callThreadMethod(env, "currentThread", "()Ljava/lang/Thread;");
  // A thread without a handler of its own answers with its group, which passes the exception
  // on to the default handler or prints it the way java does.
  jobject handler = callObjectMethod(env, thread, "getUncaughtExceptionHandler", handlerSignature);
  jmethodID uncaughtException =
      handler != nullptr ? env->GetMethodID(env->GetObjectClass(handler), "uncaughtException",
                                            "(Ljava/lang/Thread;Ljava/lang/Throwable;)V")
                         : nullptr;
  env->ExceptionClear();
  if (uncaughtException == nullptr) {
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

/// Sets the system property name to value through java.lang.System.setProperty; false when
/// that throws (the exception is cleared).
bool setSystemProperty(JNIEnv* env, const char* name, const std::string& value) {
  jclass systemClass = env->FindClass("java/lang/System");
  jmethodID setProperty =
      systemClass != nullptr
          ? env->GetStaticMethodID(systemClass, "setProperty",
                                   "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;")
          : nullptr;
  jstring key = setProperty != nullptr ? env->NewStringUTF(name) : nullptr;
  jstring text = key != nullptr ? env->NewStringUTF(toModifiedUtf8(value).c_str()) : nullptr;
  if (text != nullptr) env->CallStaticObjectMethod(systemClass, setProperty, key, text);
  if (text != nullptr && !env->ExceptionCheck()) return true;
  env->ExceptionClear();
  return false;
}

/// The VM body: creates the JVM, runs the main class's main method and ends the process. With a
/// plainClassPath, java.class.path is set to it before main runs.
[[noreturn]] void runJavaVM(CreateJavaVMFunction JNI_CreateJavaVM, JavaVMInitArgs& vmInitArgs,
                            const std::optional<std::string>& plainClassPath) {
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  progress("Creating Java VM ...");
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &vmInitArgs) < 0) {
    fail("Error: failed to create Java VM!");
  }
  if (plainClassPath) {
    // The class loader has read the descriptor form; the program and the children it starts
    // with its class path get the form that needs no descriptor.
    progress("Setting java.class.path ...");
    if (!setSystemProperty(env, "java.class.path", *plainClassPath)) {
      fail("Error: failed to set java.class.path!");
    }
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
  const char* executablePath = getExecutablePath();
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

char* JvmOptions::append(size_t length) {
  strings_.emplace_back(new char[length + 1]);
  char* const text = strings_.back().get();
  text[length] = '\0';
  return text;
}

void JvmOptions::add(std::string_view text) {
  memcpy(append(text.size()), text.data(), text.size());
}

namespace {

/// Writes the entries joined by __CLASS_PATH_DELIM, each relative one below directory, to out when
/// it is not null; the number of bytes either way.
size_t writeClassPath(char* out, const std::vector<std::string_view>& entries,
                      const std::string& directory) {
  // An empty entry, which the JVM takes as its current directory, is the directory itself.
  const bool slash = !directory.empty() && directory.back() != '/';
  const auto below = [&directory](std::string_view entry) {
    return !directory.empty() && (entry.empty() || entry[0] != '/');
  };
  size_t length = entries.empty() ? 0 : entries.size() - 1;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string_view entry = entries[i];
    const size_t head = below(entry) ? directory.size() + (slash && !entry.empty() ? 1 : 0) : 0;
    length += head + entry.size();
    if (out == nullptr) continue;
    if (i != 0) *out++ = __CLASS_PATH_DELIM;
    if (head != 0) {
      memcpy(out, directory.data(), directory.size());
      out += directory.size();
      if (head > directory.size()) *out++ = '/';
    }
    memcpy(out, entry.data(), entry.size());
    out += entry.size();
  }
  return length;
}

}  // namespace

void JvmOptions::addClassPath(const std::vector<std::string_view>& entries,
                              const std::string& directory) {
  static const char prefix[] = "-Djava.class.path=";
  char* out = append(sizeof prefix - 1 + writeClassPath(nullptr, entries, directory));
  memcpy(out, prefix, sizeof prefix - 1);
  writeClassPath(out + sizeof prefix - 1, entries, directory);
}

std::string JvmOptions::classPathText(const std::vector<std::string_view>& entries,
                                      const std::string& directory) {
  std::string text(writeClassPath(nullptr, entries, directory), '\0');
  writeClassPath(&text[0], entries, directory);
  return text;
}

void JvmOptions::fill(JavaVMInitArgs& vmInitArgs) {
  options_.resize(strings_.size());
  for (size_t i = 0; i < strings_.size(); ++i) {
    options_[i].optionString = strings_[i].get();
    options_[i].extraInfo = nullptr;
  }
  vmInitArgs.nOptions = static_cast<jint>(options_.size());
  vmInitArgs.options = options_.data();
}

bool parseClassPathFile(char* text, size_t size, std::vector<std::string_view>& entries,
                        std::string* error) {
  error->clear();
  // Every entry is handed to the JVM as a C string, which would end at the NUL.
  if (memchr(text, '\0', size) != nullptr) {
    *error = "contains a NUL byte";
    return false;
  }
  ArgumentFileTokens tokens(text, size);
  std::string_view token;
  while (tokens.next(token, error)) {
    static const std::string_view joined = "--class-path=";
    std::string_view list;
    bool lost = false;
    if (token.substr(0, joined.size()) == joined) {
      list = token.substr(joined.size());
      lost = tokens.cut();
    } else if (token == "-cp" || token == "--class-path" ||
               token.compare(0, 10, "-classpath") == 0) {
      const bool found = tokens.next(list, error);
      if (!error->empty()) return false;
      lost = tokens.dropped() || (found && tokens.cut());
      if (!found && !lost) return true;
    } else {
      continue;
    }
    // java would drop entries of the list, or take a later token as the list, without a word.
    if (lost) {
      *error = "has '#' inside an unquoted token";
      return false;
    }
    // Pieces up to each ':'; a ':' at the very end adds no entry.
    size_t count = static_cast<size_t>(std::count(list.begin(), list.end(), __CLASS_PATH_DELIM));
    if (!list.empty() && list.back() != __CLASS_PATH_DELIM) ++count;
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
      entries.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return true;
  }
  return error->empty();
}

bool extractClassPath(const sajson::value& array, bool checkNul, std::vector<FileText>& texts,
                      std::vector<std::string_view>& entries, std::vector<std::string>* warnings,
                      std::string* error) {
  if (!requireStringElements(array, "classPath", error)) return false;
  const size_t count = array.get_length();
  entries.reserve(entries.size() + count);
  for (size_t i = 0; i < count; ++i) {
    const sajson::string bytes = array.get_array_element(i).as_string_view();
    const std::string_view entry(bytes.data(), bytes.length());
    if (checkNul && entry.find('\0') != std::string_view::npos) {
      *error = nulCharacterError("classPath", i);
      return false;
    }
    if (entry.size() < 4 || memcmp(entry.data() + entry.size() - 4, ".txt", 4) != 0) {
      entries.push_back(entry);
      continue;
    }
    const std::string path(entry);
    FileText text;
    std::string reason;
    switch (readInputFile(below(workingDir, path).c_str(), text, &reason)) {
      case FileRead::tooLarge:
        *error = "Error: class path file is " + fileTooLargeText() + ": " + path;
        return false;
      case FileRead::failed:
        // Entries read before a failure could be a silently shortened list: none are taken.
        warnings->push_back("Warning: failed to read class path file " + path);
        continue;
      case FileRead::complete:
        break;
    }
    if (!parseClassPathFile(text.data(), text.size(), entries, &reason)) {
      *error = "Error: class path file " + reason + ": " + path;
      return false;
    }
    texts.push_back(std::move(text));
  }
  return true;
}

bool readConfiguration(const std::string& path, ProgramSetup* setup,
                       std::vector<std::string>* warnings, std::string* error) {
  *setup = ProgramSetup();
  try {
    FileText text;
    std::string reason;
    // An empty name names no file, not the bundle's directory.
    const std::string file = path.empty() ? path : below(workingDir, path);
    switch (readInputFile(file.c_str(), text, &reason)) {
      case FileRead::tooLarge:
        *error = "Error: configuration file is " + fileTooLargeText() + ": " + path;
        return false;
      case FileRead::failed:
        *error = path + ": " + reason + "\n" + loadFailure(path);
        return false;
      case FileRead::complete:
        break;
    }
    // As kelvo-json reads it: without a byte-order mark, up to the first NUL byte.
    const std::string_view json = withoutByteOrderMark(text.view());
    const size_t length = strlen(json.data());
    const bool mayHoldNul = mayHoldNulCharacter(json.substr(0, length));
    // The parser takes the text over and unescapes its strings in place.
    std::unique_ptr<sajson::document> document;
    if (text.data() == nullptr) {
      document = std::make_unique<sajson::document>(sajson::parse(sajson::literal("")));
    } else {
      if (json.data() != text.data()) memmove(text.data(), json.data(), length + 1);
      char* const bytes = text.release();
      document = std::make_unique<sajson::document>(
          sajson::parse(sajson::mutable_string_view::adopt(bytes, length)));
    }
    if (!document->is_valid()) {
      *error = path + ":" + std::to_string(document->get_error_line()) + ":" +
               std::to_string(document->get_error_column()) + ": " + document->get_error_message() +
               "\n" + loadFailure(path);
      return false;
    }

    const sajson::value root = document->get_root();
    if (root.get_type() != sajson::TYPE_OBJECT) {
      *error = "Error: config root must be a JSON object: " + path;
      return false;
    }
    std::optional<sajson::value> entry;
    if (const auto launchers = findMember(root, "launchers")) {
      if (launchers->get_type() != sajson::TYPE_OBJECT) {
        setup->workingDirectory = WorkingDirectory::unknown;
        *error = "Error: 'launchers' is not an object in config!";
        return false;
      }
      const size_t index =
          launchers->find_object_key(sajson::string(executableName.data(), executableName.size()));
      if (index != launchers->get_length()) {
        entry = launchers->get_object_value(index);
        *error = launcherEntryError(*entry);
        if (!error->empty()) {
          setup->workingDirectory = WorkingDirectory::unknown;
          return false;
        }
        setup->launcherEntry = true;
      }
    }
    // The members that the launcher's entry names stand in place of the top level's.
    const auto programMember = [&](const char* key) {
      if (entry) {
        if (auto member = findMember(*entry, key)) return member;
      }
      return findMember(root, key);
    };
    const auto typedMember = [&](const char* key, sajson::type type) {
      auto member = programMember(key);
      if (member && member->get_type() != type) member.reset();
      return member;
    };
    if (const auto member = programMember("workingDirectory")) {
      if (!readWorkingDirectory(*member, setup->workingDirectory)) {
        setup->workingDirectory = WorkingDirectory::unknown;
        *error = workingDirectoryError("");
        return false;
      }
    }
    if (const auto member = findMember(root, "classPathDescriptor")) {
      if (member->get_type() != sajson::TYPE_TRUE && member->get_type() != sajson::TYPE_FALSE) {
        *error = "Error: 'classPathDescriptor' is not a boolean in config!";
        return false;
      }
      setup->classPathDescriptor = member->get_type() == sajson::TYPE_TRUE;
    }

    if (vmArgs.empty()) {
      if (const auto args = typedMember("vmArgs", sajson::TYPE_ARRAY)) {
        if (!requireStringElements(*args, "vmArgs", error)) return false;
        vmArgs.reserve(args->get_length());
        for (size_t i = 0; i < args->get_length(); ++i) {
          std::string_view arg;
          if (!configString(args->get_array_element(i), mayHoldNul, "vmArgs", i, arg, error)) {
            return false;
          }
          vmArgs.emplace_back(arg);
        }
      }
    }
    const auto mainClass = typedMember("mainClass", sajson::TYPE_STRING);
    if (!mainClass) {
      *error = "Error: no 'mainClass' element found in config!";
      return false;
    }
    std::string_view name;
    if (!configString(*mainClass, mayHoldNul, "mainClass", std::nullopt, name, error)) {
      return false;
    }
    mainClassName = name;
    const auto array = findMember(root, "classPath", sajson::TYPE_ARRAY);
    if (!array) {
      *error = "Error: no 'classPath' array found in config!";
      return false;
    }
    ClassPathTexts texts;
    std::vector<std::string_view> entries;
    if (!extractClassPath(*array, mayHoldNul, texts.argumentFiles, entries, warnings, error)) {
      return false;
    }
    if (const auto arguments = programMember("arguments")) {
      if (arguments->get_type() != sajson::TYPE_ARRAY) {
        *error = "Error: 'arguments' is not an array in config!";
        return false;
      }
      if (!requireStringElements(*arguments, "arguments", error)) return false;
      std::vector<std::string> defaults;
      for (size_t i = 0; i < arguments->get_length(); ++i) {
        std::string_view arg;
        if (!configString(arguments->get_array_element(i), mayHoldNul, "arguments", i, arg,
                          error)) {
          return false;
        }
        defaults.emplace_back(arg);
      }
      if (cmdLineArgs.empty()) cmdLineArgs = std::move(defaults);
    }
    texts.document = std::move(document);
    classPathTexts = std::move(texts);
    classPath = std::move(entries);
    return true;
  } catch (const std::exception&) {
    // Only allocation throws here (std::bad_alloc, or std::length_error for a size beyond
    // what a string can hold): a file too large for memory cannot be loaded, not a crash.
    *error = path + ": " + strerror(ENOMEM) + "\n" + loadFailure(path);
    return false;
  }
}

void loadConfiguration() {
  std::vector<std::string> warnings;
  std::string error;
  ProgramSetup setup;
  const bool loaded = readConfiguration(configurationPath, &setup, &warnings, &error);
  if (setup.launcherEntry) progress("Using launcher entry " + executableName + " ...");
  classPathDescriptor = setup.classPathDescriptor;
  // The file was read by path. The process enters the directory where the program runs before
  // anything more is said, as it did when it entered the bundle's first; a file that cannot tell
  // where runs in the bundle's.
  if (setup.workingDirectory != WorkingDirectory::unknown) {
    enterWorkingDirectory(setup.workingDirectory);
  }
  for (const std::string& warning : warnings) printLine(stderr, warning);
  if (!loaded) fail(error);
}

void launchJavaVM(LaunchJavaVMCallback callback) {
  // Before any directory change: a relative workingDir is taken from where the launcher started.
  bundleDirectory = !workingDir.empty() && workingDir[0] == '/'
                        ? workingDir
                        : below(getCurrentDirectory(), workingDir);
  // Reads the configuration from the bundle's directory, then enters the program's.
  loadConfiguration();
  const std::string directoryError = bundleDirectoryError();
  if (!directoryError.empty()) fail(directoryError);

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

  std::string classPathDirectory = inBundle("");
  std::optional<std::string> plainClassPath;
  if (inCallerDirectory && classPathDescriptor) {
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
  // The texts behind the entries stay with the launch state: freeing them here would unmap
  // their pages on the way to the JVM (0.15 ms at 10,000 entries), for memory that the JVM
  // never touches and the end of the process gives back.
  options.addClassPath(classPath, classPathDirectory);
  for (const std::string& arg : vmArgs) {
    std::string option = expandAppDir(arg);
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
    runJavaVM(JNI_CreateJavaVM, vmInitArgs, plainClassPath);
  };
  callback(body, vmInitArgs);
}
