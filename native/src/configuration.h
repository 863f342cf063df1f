#pragma once
// The configuration file: what it says a launch of the bundle does, under the name of a launcher.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input_file.h"
#include "sajson.h"

/// Where a configuration runs its program.
enum class WorkingDirectory {
  bundle,  ///< the bundle's directory: the default, also for a file that cannot be read
  caller,  ///< the directory the launcher was started from
  unknown  ///< not settled, because the members that settle it are faulty
};

/// What a configuration is read for.
struct ConfigurationRequest {
  /// The configuration file, relative to directory unless absolute.
  std::string path;
  /// The directory against which the file and its argument files are read; empty for the
  /// current directory.
  std::string directory;
  /// The name of the launcher, whose entry of "launchers" serves when there is one.
  std::string launcherName;
  /// False when the command line replaces the JVM options: the top level's vmArgs is not read.
  bool readVmArgs = true;
  /// True when the keys given more than once are wanted in duplicatedKeys.
  bool listDuplicatedKeys = false;
};

/// Everything a configuration says a launch does. classPath points into the texts the value
/// owns, so it lives as long as the value.
struct Launch {
  std::string mainClass;
  /// Class path entries as written, with argument files expanded.
  std::vector<std::string_view> classPath;
  /// The configuration's JVM options, $APPDIR not yet replaced (none when not read).
  std::vector<std::string> vmArgs;
  /// True when the configuration gives default arguments, which are then arguments.
  bool hasArguments = false;
  std::vector<std::string> arguments;
  WorkingDirectory workingDirectory = WorkingDirectory::bundle;
  /// The name of the entry of "launchers" that replaces members of the top level; empty for none.
  std::string launcherEntry;
  /// "classPathDescriptor": the caller-mode class path through a descriptor of the bundle.
  bool classPathDescriptor = false;
  /// The lines to print before the launch goes on (class path files that cannot be read).
  std::vector<std::string> warnings;
  /// With listDuplicatedKeys, each key given more than once in an object that the launch reads,
  /// by its place ("mainClass", "launchers.app.vmArgs"); the launch takes the first.
  std::vector<std::string> duplicatedKeys;

  /// The texts that classPath points into: the configuration's document and its argument files.
  std::unique_ptr<sajson::document> document;
  std::vector<FileText> argumentFiles;
};

/// Reads the configuration of request into launch, or gives false with the lines to print in
/// error when it cannot be used; launch then holds what was settled before the fault (the
/// working directory, the entry, the warnings).
bool readConfiguration(const ConfigurationRequest& request, Launch* launch, std::string* error);
/// Appends the class path entries of a classPath array to entries, with "*.txt" argument files
/// (read below directory) expanded; their texts go to texts, which the entries point into, as
/// they point into the array's document. checkNul asks for a check of the strings for NUL
/// characters. False with the line to print in error when an element or an argument file cannot
/// be used; an argument file that cannot be read adds a line to warnings and no entries.
bool extractClassPath(const sajson::value& array, bool checkNul, const std::string& directory,
                      std::vector<FileText>& texts, std::vector<std::string_view>& entries,
                      std::vector<std::string>* warnings, std::string* error);
/// path below dir: dir itself for an empty path, path as it is when it is absolute or dir is empty.
std::string pathBelow(const std::string& dir, std::string_view path);
/// text with every "$APPDIR" replaced by bundleDirectory.
std::string expandAppDir(const std::string& text, const std::string& bundleDirectory);
/// Why bundleDirectory cannot stand where a launch puts it: the separator of path lists in it
/// would split the class path (in the caller's directory, where relative entries are given below
/// it) or the path list of an option of vmArgs that names it by $APPDIR; empty when it can.
std::string bundleDirectoryError(const std::string& bundleDirectory, bool inCallerDirectory,
                                 const std::vector<std::string_view>& classPath,
                                 const std::vector<std::string>& vmArgs);
