// Linux entry point and platform functions of the launcher.

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/auxv.h>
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

/// Below this size a thread cannot even get JNI_CreateJavaVM as far as its check of -Xss.
constexpr uint64_t kMinimumStackSize = 64 * 1024;

/// The loader's message for the last failure, or an empty string when it has none.
std::string loaderError() {
  const char* message = dlerror();
  return message != nullptr ? message : "";
}

void* runBody(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

/// The Linux callback. The process's initial thread has the arguments and the environment at the
/// top of its stack and a size that follows the stack limit of the shell, not -Xss, so the VM body
/// runs on a thread of its own with the stack the options ask for, or the JVM's default one, and
/// the initial thread waits for it.
void runOnJavaThread(std::function<void()> body, const JavaVMInitArgs& vmInitArgs,
                     GetDefaultJavaVMInitArgsFunction getDefaultArgs) {
  uint64_t stackSize = requestedThreadStackSize(vmInitArgs);
  if (stackSize != 0) {
    stackSize = std::max({stackSize, kMinimumStackSize, static_cast<uint64_t>(PTHREAD_STACK_MIN)});
  } else if (getDefaultArgs != nullptr) {
    stackSize = defaultThreadStackSize(getDefaultArgs);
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

/// True when path is a regular file that this process may execute and that holds an ELF
/// program, as the launcher is: a script that names the launcher as its interpreter is executed
/// under its own name.
bool isExecutableProgram(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode) || access(path, X_OK) != 0) {
    return false;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char magic[4];
  const bool elf = read(fd, magic, sizeof magic) == sizeof magic && memcmp(magic,
                                                                           "\x7f"
                                                                           "ELF",
                                                                           4) == 0;
  close(fd);
  return elf;
}

/// The file the kernel was given to execute (the AT_EXECFN entry of the auxiliary vector, which
/// argv[0] need not name), with every symbolic link followed as /proc/self/exe follows them;
/// empty unless it is an executable program.
std::string executedFile() {
  const char* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (name == nullptr || *name == '\0') return std::string();
  char resolved[PATH_MAX];
  if (realpath(name, resolved) == nullptr || !isExecutableProgram(resolved)) return std::string();
  return resolved;
}

}  // namespace

std::string getExecutablePath() {
  char path[4097];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // A link that fills the whole buffer may have been cut short.
  if (length >= 0 && static_cast<size_t>(length) < sizeof path) return std::string(path, length);
  // Without /proc (a chroot, a container) the path that the process was started by names it.
  return executedFile();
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
  const std::string path = descriptorPath(fd);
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
                      CreateJavaVMFunction* createVM, std::string* error) {
  void* library = dlopen(path, RTLD_LAZY);
  if (library == nullptr) {
    *error = loaderError();
    return false;
  }
  // A successful dlsym clears the loader's message, so the failure's text is taken at once.
  *getDefaultArgs = reinterpret_cast<GetDefaultJavaVMInitArgsFunction>(
      dlsym(library, "JNI_GetDefaultJavaVMInitArgs"));
  if (*getDefaultArgs == nullptr) *error = loaderError();
  *createVM = reinterpret_cast<CreateJavaVMFunction>(dlsym(library, "JNI_CreateJavaVM"));
  if (*createVM == nullptr) *error = loaderError();
  return *getDefaultArgs != nullptr && *createVM != nullptr;
}

int main(int argc, char** argv) {
  if (!setCmdLineArguments(argc, argv)) return 1;
  launchJavaVM(runOnJavaThread);
  return 0;
}
