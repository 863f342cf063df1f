// Linux entry point and platform functions of the launcher.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "kelvo.h"

extern const char __CLASS_PATH_DELIM = ':';

namespace {

char executablePath[4097];

void printLoaderError() {
  const char* message = dlerror();
  fprintf(stderr, "%s\n", message != nullptr ? message : "");
  fflush(stderr);
}

}  // namespace

const char* getExecutablePath(const char* argv0) {
  if (readlink("/proc/self/exe", executablePath, sizeof executablePath - 1) == -1) return argv0;
  return executablePath;
}

bool changeWorkingDir(const char* path) { return chdir(path) == 0; }

bool loadJNIFunctions(GetDefaultJavaVMInitArgsFunction* getDefaultArgs,
                      CreateJavaVMFunction* createVM) {
  void* library = dlopen("jre/lib/amd64/server/libjvm.so", RTLD_LAZY);
  if (library == nullptr) {
    printLoaderError();
    return false;
  }
  *getDefaultArgs = reinterpret_cast<GetDefaultJavaVMInitArgsFunction>(
      dlsym(library, "JNI_GetDefaultJavaVMInitArgs"));
  *createVM = reinterpret_cast<CreateJavaVMFunction>(dlsym(library, "JNI_CreateJavaVM"));
  if (*getDefaultArgs == nullptr || *createVM == nullptr) {
    printLoaderError();
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  if (!setCmdLineArguments(argc, argv)) return 1;
  launchJavaVM([](std::function<void()> body, const JavaVMInitArgs& /*vmInitArgs*/) { body(); });
  return 0;
}
