#pragma once
// The launcher's command line: pass-through mode, and the options of "-c"/"--cli".

#include <optional>
#include <string>
#include <vector>

/// What a command line asks for.
struct CommandLine {
  /// True when "-h" or "-?" asked for help; usage then holds the text to print.
  bool help = false;
  std::string usage;
  bool verbose = false;
  /// The values of "--cwd" and "--config", when given.
  std::optional<std::string> cwd;
  std::optional<std::string> configuration;
  /// The values of the "-J" options, in order.
  std::vector<std::string> vmArgs;
  /// The arguments for the Java program.
  std::vector<std::string> args;
};

/// Reads the arguments after the program name (args, ended by a null) into line; executableName
/// is the name the usage text shows. False with the line to print in error when they cannot be
/// used.
bool parseCommandLine(char** args, const std::string& executableName, CommandLine* line,
                      std::string* error);
/// Everything before the last separator of path ('/', or '\' when path holds no '/').
std::string getExecutableDirectory(const char* path);
/// Everything after the last separator of path, or the whole path when it holds none.
std::string getExecutableName(const char* path);
