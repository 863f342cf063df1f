#include "jvm_run.h"

#include <cstring>

#include "modified_utf8.h"
#include "platform.h"

namespace {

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
void dispatchUncaughtException(JNIEnv* env, const JvmRunReport& report) {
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
  report.errorLine("\nException: " + className +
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

}  // namespace

JvmRunOutcome runJavaVM(CreateJavaVMFunction JNI_CreateJavaVM, JavaVMInitArgs& vmInitArgs,
                        const std::string& mainClassName, const std::vector<std::string>& args,
                        const std::optional<std::string>& plainClassPath,
                        const JvmRunReport& report) {
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  report.progress("Creating Java VM ...");
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &vmInitArgs) < 0) {
    return {1, "Error: failed to create Java VM!"};
  }
  if (plainClassPath) {
    // The class loader has read the descriptor form; the program and the children it starts
    // with its class path get the form that needs no descriptor.
    report.progress("Setting java.class.path ...");
    if (!setSystemProperty(env, "java.class.path", *plainClassPath)) {
      return {1, "Error: failed to set java.class.path!"};
    }
  }

  report.progress("Passing command line arguments ...");
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray argArray =
      env->NewObjectArray(static_cast<jsize>(args.size()), stringClass, nullptr);
  for (size_t i = 0; i < args.size(); ++i) {
    report.progress("  # " + args[i]);
    jstring arg = env->NewStringUTF(toModifiedUtf8(args[i]).c_str());
    env->SetObjectArrayElement(argArray, static_cast<jsize>(i), arg);
  }

  report.progress("Loading main class ...");
  std::string className = mainClassName;
  for (char& c : className) {
    if (c == '.') c = '/';
  }
  jclass mainClass = env->FindClass(toModifiedUtf8(className).c_str());
  if (mainClass == nullptr) {
    // Why the class could not be loaded, unless it is simply not there.
    if (!isMissingClass(env, className)) env->ExceptionDescribe();
    return {1, "Error: failed to find main class " + className};
  }
  jmethodID mainMethod = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
  if (mainMethod == nullptr) return {1, "Error: failed to find main method in " + className};

  report.progress("Invoking static " + mainClassName + ".main() function ...");
  env->CallStaticVoidMethod(mainClass, mainMethod, argArray);
  int status = 0;
  if (env->ExceptionCheck()) {
    dispatchUncaughtException(env, report);
    status = 1;
  }
  vm->DestroyJavaVM();
  report.progress("Destroyed Java VM ...");
  return {status, std::string()};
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
