// The platform functions of the launcher for its unit tests: each does what fakePlatform says,
// so that a test reaches every path of the core without touching the machine.

#include <fstream>

#include "kelvo_test_support.h"

FakePlatform fakePlatform;

// The platform's separator of path lists.
extern const char __CLASS_PATH_DELIM = ':';

const char* getExecutablePath(const char* /*argv0*/) { return fakePlatform.executablePath.c_str(); }

bool changeWorkingDir(const char* /*path*/) { return fakePlatform.changeWorkingDirResult; }

std::string getCurrentDirectory() { return std::filesystem::current_path().string(); }

bool loadJNIFunctions(const char* /*path*/, GetDefaultJavaVMInitArgsFunction* getDefaultArgs,
                      CreateJavaVMFunction* createVM) {
  *getDefaultArgs = fakePlatform.getDefaultArgs;
  *createVM = fakePlatform.createVM;
  return fakePlatform.loadJNIFunctionsResult;
}

bool mapFile(const char* path, std::uintmax_t maxSize, MappedFile& file) {
  std::error_code error;
  if (!fakePlatform.mapFiles || !std::filesystem::is_regular_file(path, error)) return false;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size == 0 || size > maxSize) return false;
  std::ifstream in(path, std::ios::binary);
  char* data = new char[size + 1];
  in.read(data, static_cast<std::streamsize>(size));
  // What the mapping shows after the file's bytes.
  data[size] = '\0';
  file.data = data;
  file.size = static_cast<size_t>(size);
  file.mappedLength = static_cast<size_t>(size) + 1;
  return true;
}

void unmapFile(MappedFile& file) {
  delete[] file.data;
  file = MappedFile();
}

void reserveHeap(size_t bytes) { fakePlatform.heapReservations.push_back(bytes); }
