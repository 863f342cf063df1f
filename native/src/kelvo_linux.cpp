// Linux entry point and platform functions of the launcher.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kelvo.h"

extern const char __CLASS_PATH_DELIM = ':';

namespace {

char executablePath[4097];

/// The loader's message for the last failure, or an empty string when it has none.
std::string loaderError() {
  const char* message = dlerror();
  return message != nullptr ? message : "";
}

void printLine(const std::string& text) {
  fprintf(stderr, "%s\n", text.c_str());
  fflush(stderr);
}

}  // namespace

const char* getExecutablePath(const char* argv0) {
  const ssize_t length = readlink("/proc/self/exe", executablePath, sizeof executablePath);
  // A link that fills the whole buffer may have been cut short.
  if (length < 0 || static_cast<size_t>(length) >= sizeof executablePath) return argv0;
  executablePath[length] = '\0';
  return executablePath;
}

bool changeWorkingDir(const char* path) { return chdir(path) == 0; }

bool loadJNIFunctions(GetDefaultJavaVMInitArgsFunction* getDefaultArgs,
                      CreateJavaVMFunction* createVM) {
  void* library = dlopen("jre/lib/amd64/server/libjvm.so", RTLD_LAZY);
  if (library == nullptr) {
    printLine(loaderError());
    return false;
  }
  // A successful dlsym clears the loader's message, so the failure's text is taken at once.
  std::string error;
  *getDefaultArgs = reinterpret_cast<GetDefaultJavaVMInitArgsFunction>(
      dlsym(library, "JNI_GetDefaultJavaVMInitArgs"));
  if (*getDefaultArgs == nullptr) error = loaderError();
  *createVM = reinterpret_cast<CreateJavaVMFunction>(dlsym(library, "JNI_CreateJavaVM"));
  if (*createVM == nullptr) error = loaderError();
  if (*getDefaultArgs == nullptr || *createVM == nullptr) {
    printLine(error);
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (!setCmdLineArguments(argc, argv)) return 1;
  launchJavaVM([](std::function<void()> body, const JavaVMInitArgs& /*vmInitArgs*/) { body(); });
  return 0;
}
