// The platform functions of the launcher for its unit tests: each does what fakePlatform says,
// so that a test reaches every path of the core without touching the machine.

#include "kelvo_test_support.h"

FakePlatform fakePlatform;

// The platform's separator of path lists.
extern const char __CLASS_PATH_DELIM = ':';

std::string getExecutablePath() { return fakePlatform.executablePath; }

bool changeWorkingDir(const char* /*path*/) { return fakePlatform.changeWorkingDirResult; }

std::string getCurrentDirectory() { return std::filesystem::current_path().string(); }

std::string openDirectoryDescriptor(const std::string& /*directory*/, int fd) {
  fakePlatform.openedDescriptor = fd;
  return fakePlatform.descriptorPath;
}

bool loadJNIFunctions(const char* /*path*/, GetDefaultJavaVMInitArgsFunction* getDefaultArgs,
                      CreateJavaVMFunction* createVM, std::string* error) {
  if (!fakePlatform.loadJNIFunctionsResult) *error = "fake: no JVM library";
  *getDefaultArgs = fakePlatform.getDefaultArgs;
  *createVM = fakePlatform.createVM;
  return fakePlatform.loadJNIFunctionsResult;
}
