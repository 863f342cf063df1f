// Linux entry point and platform functions of the launcher.

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelvo.h"

extern const char __CLASS_PATH_DELIM = ':';

namespace {

char executablePath[4097];

/// The JVM library's JNI_GetDefaultJavaVMInitArgs, kept for the JNI 1.1 query of the callback.
GetDefaultJavaVMInitArgsFunction loadedGetDefaultArgs = nullptr;

/// Below this size a thread cannot even get JNI_CreateJavaVM as far as its check of -Xss.
constexpr uint64_t kMinimumStackSize = 64 * 1024;

/// The loader's message for the last failure, or an empty string when it has none.
std::string loaderError() {
  const char* message = dlerror();
  return message != nullptr ? message : "";
}

void printLine(const std::string& text) {
  fprintf(stderr, "%s\n", text.c_str());
  fflush(stderr);
}

void* runBody(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

/// The Linux callback. The process's initial thread has the arguments and the environment at the
/// top of its stack and a size that follows the stack limit of the shell, not -Xss, so the VM body
/// runs on a thread of its own with the stack the options ask for, or the JVM's default one, and
/// the initial thread waits for it.
void runOnJavaThread(std::function<void()> body, const JavaVMInitArgs& vmInitArgs) {
  uint64_t stackSize = requestedThreadStackSize(vmInitArgs);
  if (stackSize != 0) {
    stackSize = std::max({stackSize, kMinimumStackSize, static_cast<uint64_t>(PTHREAD_STACK_MIN)});
  } else if (loadedGetDefaultArgs != nullptr) {
    stackSize = defaultThreadStackSize(loadedGetDefaultArgs);
  }
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (stackSize != 0 && stackSize <= SIZE_MAX) {
    pthread_attr_setstacksize(&attributes, static_cast<size_t>(stackSize));
  }
  pthread_t thread;
  if (pthread_create(&thread, &attributes, runBody, &body) == 0) {
    pthread_join(thread, nullptr);
  } else {
    // Without memory for the stack, the JVM may still start on this one (and refuse the size).
    body();
  }
  pthread_attr_destroy(&attributes);
}

/// path made absolute against the current directory, with every symbolic link followed as
/// /proc/self/exe follows them; only made absolute when it cannot be resolved. Empty when the
/// current directory is needed and unknown.
std::string absoluteProgramPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  if (path[0] == '/') return path;
  const std::string current = getCurrentDirectory();
  return current.empty() ? current : current + "/" + path;
}

/// True when path is a regular file that this process may execute.
bool isExecutableFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

/// The absolute path of the program argv0 names, found as execvp finds it: a name with a '/' is a
/// path, any other is looked up in the directories of PATH (the system's default ones when PATH
/// is unset, the current directory for an empty entry), first executable match. Empty when there
/// is none.
std::string findProgram(const char* argv0) {
  if (*argv0 == '\0') return std::string();
  if (strchr(argv0, '/') != nullptr) return absoluteProgramPath(argv0);
  std::string search;
  if (const char* path = getenv("PATH")) {
    search = path;
  } else {
    search.resize(confstr(_CS_PATH, nullptr, 0));
    if (!search.empty()) confstr(_CS_PATH, &search[0], search.size());
    search.resize(strlen(search.c_str()));
  }
  for (size_t start = 0; start <= search.size();) {
    size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    const std::string directory = end == start ? "." : search.substr(start, end - start);
    const std::string candidate = directory + "/" + argv0;
    if (isExecutableFile(candidate)) return absoluteProgramPath(candidate);
    start = end + 1;
  }
  return std::string();
}

}  // namespace

const char* getExecutablePath(const char* argv0) {
  const ssize_t length = readlink("/proc/self/exe", executablePath, sizeof executablePath);
  // A link that fills the whole buffer may have been cut short.
  if (length >= 0 && static_cast<size_t>(length) < sizeof executablePath) {
    executablePath[length] = '\0';
    return executablePath;
  }
  // Without /proc (a chroot, a container) the file is found from argv0, as the shell found it.
  static const std::string found = findProgram(argv0);
  return found.empty() ? nullptr : found.c_str();
}

bool changeWorkingDir(const char* path) { return chdir(path) == 0; }

std::string getCurrentDirectory() {
  char current[PATH_MAX];
  return getcwd(current, sizeof current) != nullptr ? current : std::string();
}

std::string openDirectoryDescriptor(const std::string& directory, int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return std::string();
  // Without O_CLOEXEC, as a descriptor given by the caller would be.
  const int opened = open(directory.c_str(), O_PATH | O_DIRECTORY);
  if (opened < 0) return std::string();
  if (opened != fd) {
    const int placed = dup2(opened, fd);
    close(opened);
    if (placed != fd) return std::string();
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  struct stat throughPath;
  struct stat held;
  if (stat(path.c_str(), &throughPath) != 0 || fstat(fd, &held) != 0 ||
      throughPath.st_dev != held.st_dev || throughPath.st_ino != held.st_ino) {
    close(fd);
    return std::string();
  }
  return path;
}

bool loadJNIFunctions(const char* path, GetDefaultJavaVMInitArgsFunction* getDefaultArgs,
                      CreateJavaVMFunction* createVM) {
  void* library = dlopen(path, RTLD_LAZY);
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
  loadedGetDefaultArgs = *getDefaultArgs;
  return true;
}

int main(int argc, char** argv) {
  if (!setCmdLineArguments(argc, argv)) return 1;
  launchJavaVM(runOnJavaThread);
  return 0;
}
