#pragma once
// The platform functions of the launcher: kelvo_linux.cpp on Linux, a fake in the unit tests.

#include <string>

#include "jvm_run.h"

/// Separator of path lists on this platform.
extern const char __CLASS_PATH_DELIM;

/// The path through which the process reaches what it holds open at the descriptor fd.
inline std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

/// The full path of the running executable: from /proc/self/exe, or else the file that the
/// kernel was given to execute, resolved, when it is an executable program; empty when neither
/// gives one.
std::string getExecutablePath();
/// True when the process moved into path.
bool changeWorkingDir(const char* path);
/// The absolute path of the current directory; empty when it cannot be read.
std::string getCurrentDirectory();
/// Holds directory open at the descriptor fd (unless fd is already open: an inherited descriptor
/// is never replaced) and gives the path through which the process reaches it,
/// "/proc/self/fd/<fd>"; empty, with nothing left open, when fd cannot be placed or that path does
/// not lead to directory (no /proc).
std::string openDirectoryDescriptor(const std::string& directory, int fd);
/// Opens the JVM library at path and finds its two entry points; false with the loader's message
/// in error when it cannot.
bool loadJNIFunctions(const char* path, GetDefaultJavaVMInitArgsFunction* getDefaultArgs,
                      CreateJavaVMFunction* createVM, std::string* error);
