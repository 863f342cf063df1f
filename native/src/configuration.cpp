#include "configuration.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "argument_file.h"
#include "platform.h"

namespace {

/// False when no string of the JSON text can hold a NUL character: the parser ends the text at
/// a NUL byte and refuses control bytes in strings, so only the escape \u0000 makes one.
bool mayHoldNulCharacter(std::string_view text) {
  static const char escape[] = "\\u0000";
  for (size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1)) {
    if (text.compare(at, sizeof escape - 1, escape) == 0) return true;
  }
  return false;
}

/// The message prefix of a value of the configuration: "Error: ", then context (such as
/// "'launchers' entry 'app': ") and 'key' or 'key' element index.
std::string valueError(const std::string& context, const char* key, std::optional<size_t> index) {
  std::string name = "Error: " + context + "'" + key + "'";
  if (index) name += " element " + std::to_string(*index);
  return name;
}

/// The string value as a view into its document; false with the message in error when it holds
/// a NUL character (looked for only when checkNul is set), where the C string handed on to the
/// JVM would end.
bool configString(const sajson::value& value, bool checkNul, const std::string& context,
                  const char* key, std::optional<size_t> index, std::string_view& text,
                  std::string* error) {
  const sajson::string bytes = value.as_string_view();
  text = std::string_view(bytes.data(), bytes.length());
  if (checkNul && text.find('\0') != std::string_view::npos) {
    *error = valueError(context, key, index) + " contains a NUL character in config!";
    return false;
  }
  return true;
}

/// False with the message in error unless every element of the array member key is a string.
bool requireStringElements(const sajson::value& array, const std::string& context, const char* key,
                           std::string* error) {
  for (size_t i = 0; i < array.get_length(); ++i) {
    if (array.get_array_element(i).get_type() != sajson::TYPE_STRING) {
      *error = valueError(context, key, i) + " is not a string in config!";
      return false;
    }
  }
  return true;
}

/// The strings of the array member key into out; false with the message in error when an
/// element is not a string or holds a NUL character. The top level's elements are all looked at
/// for their type first, an entry's one by one.
bool readStrings(const sajson::value& array, bool checkNul, const std::string& context,
                 const char* key, std::vector<std::string>& out, std::string* error) {
  if (context.empty() && !requireStringElements(array, context, key, error)) return false;
  out.reserve(array.get_length());
  for (size_t i = 0; i < array.get_length(); ++i) {
    const sajson::value element = array.get_array_element(i);
    if (element.get_type() != sajson::TYPE_STRING) {
      *error = valueError(context, key, i) + " is not a string in config!";
      return false;
    }
    std::string_view text;
    if (!configString(element, checkNul, context, key, i, text, error)) return false;
    out.emplace_back(text);
  }
  return true;
}

/// The member key of object when it has the type wanted; nothing when it is missing or has
/// another type.
std::optional<sajson::value> findMember(const sajson::value& object, const char* key,
                                        sajson::type type) {
  const size_t index = object.find_object_key(sajson::literal(key));
  if (index == object.get_length()) return std::nullopt;
  const sajson::value member = object.get_object_value(index);
  if (member.get_type() != type) return std::nullopt;
  return member;
}

/// The member key of object, of whatever type; nothing when it is missing.
std::optional<sajson::value> findMember(const sajson::value& object, const char* key) {
  const size_t index = object.find_object_key(sajson::literal(key));
  if (index == object.get_length()) return std::nullopt;
  return object.get_object_value(index);
}

/// Reads a workingDirectory value; false when it is neither "bundle" nor "caller".
bool readWorkingDirectory(const sajson::value& value, WorkingDirectory& workingDirectory) {
  if (value.get_type() != sajson::TYPE_STRING) return false;
  const sajson::string text = value.as_string_view();
  const std::string_view name(text.data(), text.length());
  if (name != "bundle" && name != "caller") return false;
  workingDirectory = name == "caller" ? WorkingDirectory::caller : WorkingDirectory::bundle;
  return true;
}

/// The message for a workingDirectory member that is neither "bundle" nor "caller"; context names
/// where the member is ("" for the top level).
std::string workingDirectoryError(const std::string& context) {
  return "Error: " + context + "'workingDirectory' must be \"bundle\" or \"caller\" in config!";
}

/// The members of the entry of "launchers" that stand in place of the top level's: each is
/// checked whole, whatever the command line replaces.
struct EntryMembers {
  std::optional<std::string> mainClass;
  std::optional<std::vector<std::string>> vmArgs;
  std::optional<std::vector<std::string>> arguments;
  std::optional<WorkingDirectory> workingDirectory;
};

/// Reads the entry of the launcher name into members; false with the message in error when it
/// cannot be used.
bool readEntry(const sajson::value& entry, const std::string& name, bool checkNul,
               EntryMembers& members, std::string* error) {
  const std::string where = "'launchers' entry '" + name + "'";
  if (entry.get_type() != sajson::TYPE_OBJECT) {
    *error = "Error: " + where + " is not an object in config!";
    return false;
  }
  const std::string context = where + ": ";
  if (const auto mainClass = findMember(entry, "mainClass")) {
    if (mainClass->get_type() != sajson::TYPE_STRING) {
      *error = valueError(context, "mainClass", std::nullopt) + " is not a string in config!";
      return false;
    }
    std::string_view text;
    if (!configString(*mainClass, checkNul, context, "mainClass", std::nullopt, text, error)) {
      return false;
    }
    members.mainClass = std::string(text);
  }
  for (const char* key : {"vmArgs", "arguments"}) {
    const auto list = findMember(entry, key);
    if (!list) continue;
    if (list->get_type() != sajson::TYPE_ARRAY) {
      *error = valueError(context, key, std::nullopt) + " is not an array in config!";
      return false;
    }
    auto& out = key[0] == 'v' ? members.vmArgs : members.arguments;
    out.emplace();
    if (!readStrings(*list, checkNul, context, key, *out, error)) return false;
  }
  if (const auto member = findMember(entry, "workingDirectory")) {
    WorkingDirectory workingDirectory;
    if (!readWorkingDirectory(*member, workingDirectory)) {
      *error = workingDirectoryError(context);
      return false;
    }
    members.workingDirectory = workingDirectory;
  }
  return true;
}

/// Appends to keys each key that object holds more than once, after prefix.
void addDuplicatedKeys(const sajson::value& object, const std::string& prefix,
                       std::vector<std::string>& keys) {
  std::vector<std::string_view> names;
  for (size_t i = 0; i < object.get_length(); ++i) {
    const sajson::string key = object.get_object_key(i);
    names.emplace_back(key.data(), key.length());
  }
  std::sort(names.begin(), names.end());
  for (size_t i = 1; i < names.size(); ++i) {
    if (names[i] == names[i - 1] && (i < 2 || names[i] != names[i - 2])) {
      keys.push_back(prefix + std::string(names[i]));
    }
  }
}

/// The last line of every configuration that cannot be loaded.
std::string loadFailure(const std::string& path) {
  return "Error: failed to load configuration: " + path;
}

/// True when the JVM takes the value of option as a list of paths separated by
/// __CLASS_PATH_DELIM.
bool isPathListOption(const std::string& option) {
  static const char* const prefixes[] = {
      "-Djava.class.path=",         "-Djava.library.path=",     "-Djdk.module.path=",
      "-Djdk.module.upgrade.path=", "-Dsun.boot.library.path=", "--module-path=",
      "--upgrade-module-path=",     "--patch-module=",          "-Xbootclasspath/a:",
      "-XX:SharedArchiveFile="};
  for (const char* prefix : prefixes) {
    if (option.compare(0, strlen(prefix), prefix) == 0) return true;
  }
  return false;
}

}  // namespace

std::string pathBelow(const std::string& dir, std::string_view path) {
  if (dir.empty() || (!path.empty() && path[0] == '/')) return std::string(path);
  if (path.empty()) return dir;
  std::string joined = dir;
  if (joined.back() != '/') joined += '/';
  return joined.append(path);
}

std::string expandAppDir(const std::string& text, const std::string& bundleDirectory) {
  static const std::string name = "$APPDIR";
  size_t at = text.find(name);
  if (at == std::string::npos) return text;
  std::string out;
  size_t from = 0;
  for (; at != std::string::npos; at = text.find(name, from)) {
    out.append(text, from, at - from).append(bundleDirectory);
    from = at + name.size();
  }
  return out.append(text, from, std::string::npos);
}

std::string bundleDirectoryError(const std::string& bundleDirectory, bool inCallerDirectory,
                                 const std::vector<std::string_view>& classPath,
                                 const std::vector<std::string>& vmArgs) {
  const std::string separator(1, __CLASS_PATH_DELIM);
  if (bundleDirectory.find(__CLASS_PATH_DELIM) == std::string::npos) return std::string();
  const auto relative = [](std::string_view entry) { return entry.empty() || entry[0] != '/'; };
  if (inCallerDirectory && std::any_of(classPath.begin(), classPath.end(), relative)) {
    return "Error: the bundle's directory contains '" + separator +
           "', the class path separator: " + bundleDirectory;
  }
  for (const std::string& arg : vmArgs) {
    if (isPathListOption(arg) && arg.find("$APPDIR") != std::string::npos) {
      return "Error: the bundle's directory contains '" + separator +
             "', the path separator of the option: " + arg;
    }
  }
  return std::string();
}

bool extractClassPath(const sajson::value& array, bool checkNul, const std::string& directory,
                      std::vector<FileText>& texts, std::vector<std::string_view>& entries,
                      std::vector<std::string>* warnings, std::string* error) {
  if (!requireStringElements(array, "", "classPath", error)) return false;
  const size_t count = array.get_length();
  entries.reserve(entries.size() + count);
  for (size_t i = 0; i < count; ++i) {
    const sajson::string bytes = array.get_array_element(i).as_string_view();
    const std::string_view entry(bytes.data(), bytes.length());
    if (checkNul && entry.find('\0') != std::string_view::npos) {
      *error = valueError("", "classPath", i) + " contains a NUL character in config!";
      return false;
    }
    if (entry.size() < 4 || memcmp(entry.data() + entry.size() - 4, ".txt", 4) != 0) {
      entries.push_back(entry);
      continue;
    }
    const std::string path(entry);
    FileText text;
    std::string reason;
    switch (readInputFile(pathBelow(directory, path).c_str(), text, &reason)) {
      case FileRead::tooLarge:
        *error = "Error: class path file is " + fileTooLargeText() + ": " + path;
        return false;
      case FileRead::failed:
        // Entries read before a failure could be a silently shortened list: none are taken.
        warnings->push_back("Warning: failed to read class path file " + path);
        continue;
      case FileRead::complete:
        break;
    }
    if (!parseClassPathFile(text.data(), text.size(), entries, &reason)) {
      *error = "Error: class path file " + reason + ": " + path;
      return false;
    }
    texts.push_back(std::move(text));
  }
  return true;
}

bool readConfiguration(const ConfigurationRequest& request, Launch* launch, std::string* error) {
  *launch = Launch();
  const std::string& path = request.path;
  try {
    FileText text;
    std::string reason;
    // An empty name names no file, not the bundle's directory.
    const std::string file = path.empty() ? path : pathBelow(request.directory, path);
    switch (readInputFile(file.c_str(), text, &reason)) {
      case FileRead::tooLarge:
        *error = "Error: configuration file is " + fileTooLargeText() + ": " + path;
        return false;
      case FileRead::failed:
        *error = path + ": " + reason + "\n" + loadFailure(path);
        return false;
      case FileRead::complete:
        break;
    }
    // As kelvo-json reads it: without a byte-order mark, up to the first NUL byte.
    const std::string_view json = withoutByteOrderMark(text.view());
    const size_t length = strlen(json.data());
    const bool mayHoldNul = mayHoldNulCharacter(json.substr(0, length));
    // The parser takes the text over and unescapes its strings in place.
    std::unique_ptr<sajson::document> document;
    if (text.data() == nullptr) {
      document = std::make_unique<sajson::document>(sajson::parse(sajson::literal("")));
    } else {
      if (json.data() != text.data()) memmove(text.data(), json.data(), length + 1);
      char* const bytes = text.release();
      document = std::make_unique<sajson::document>(
          sajson::parse(sajson::mutable_string_view::adopt(bytes, length)));
    }
    if (!document->is_valid()) {
      *error = path + ":" + std::to_string(document->get_error_line()) + ":" +
               std::to_string(document->get_error_column()) + ": " + document->get_error_message() +
               "\n" + loadFailure(path);
      return false;
    }

    const sajson::value root = document->get_root();
    if (root.get_type() != sajson::TYPE_OBJECT) {
      *error = "Error: config root must be a JSON object: " + path;
      return false;
    }
    if (request.listDuplicatedKeys) addDuplicatedKeys(root, "", launch->duplicatedKeys);
    EntryMembers entry;
    if (const auto launchers = findMember(root, "launchers")) {
      if (launchers->get_type() != sajson::TYPE_OBJECT) {
        launch->workingDirectory = WorkingDirectory::unknown;
        *error = "Error: 'launchers' is not an object in config!";
        return false;
      }
      const std::string& name = request.launcherName;
      if (request.listDuplicatedKeys) {
        addDuplicatedKeys(*launchers, "launchers.", launch->duplicatedKeys);
      }
      const size_t index = launchers->find_object_key(sajson::string(name.data(), name.size()));
      if (index != launchers->get_length()) {
        const sajson::value value = launchers->get_object_value(index);
        if (!readEntry(value, name, mayHoldNul, entry, error)) {
          launch->workingDirectory = WorkingDirectory::unknown;
          return false;
        }
        if (request.listDuplicatedKeys) {
          addDuplicatedKeys(value, "launchers." + name + ".", launch->duplicatedKeys);
        }
        launch->launcherEntry = name;
      }
    }
    if (entry.workingDirectory) {
      launch->workingDirectory = *entry.workingDirectory;
    } else if (const auto member = findMember(root, "workingDirectory")) {
      if (!readWorkingDirectory(*member, launch->workingDirectory)) {
        launch->workingDirectory = WorkingDirectory::unknown;
        *error = workingDirectoryError("");
        return false;
      }
    }
    if (const auto member = findMember(root, "classPathDescriptor")) {
      if (member->get_type() != sajson::TYPE_TRUE && member->get_type() != sajson::TYPE_FALSE) {
        *error = "Error: 'classPathDescriptor' is not a boolean in config!";
        return false;
      }
      launch->classPathDescriptor = member->get_type() == sajson::TYPE_TRUE;
    }

    if (request.readVmArgs) {
      if (entry.vmArgs) {
        launch->vmArgs = std::move(*entry.vmArgs);
      } else if (const auto args = findMember(root, "vmArgs", sajson::TYPE_ARRAY)) {
        if (!readStrings(*args, mayHoldNul, "", "vmArgs", launch->vmArgs, error)) return false;
      }
    }
    if (entry.mainClass) {
      launch->mainClass = std::move(*entry.mainClass);
    } else {
      const auto mainClass = findMember(root, "mainClass", sajson::TYPE_STRING);
      if (!mainClass) {
        *error = "Error: no 'mainClass' element found in config!";
        return false;
      }
      std::string_view name;
      if (!configString(*mainClass, mayHoldNul, "", "mainClass", std::nullopt, name, error)) {
        return false;
      }
      launch->mainClass = name;
    }
    const auto array = findMember(root, "classPath", sajson::TYPE_ARRAY);
    if (!array) {
      *error = "Error: no 'classPath' array found in config!";
      return false;
    }
    if (!extractClassPath(*array, mayHoldNul, request.directory, launch->argumentFiles,
                          launch->classPath, &launch->warnings, error)) {
      return false;
    }
    if (entry.arguments) {
      launch->hasArguments = true;
      launch->arguments = std::move(*entry.arguments);
    } else if (const auto arguments = findMember(root, "arguments")) {
      if (arguments->get_type() != sajson::TYPE_ARRAY) {
        *error = "Error: 'arguments' is not an array in config!";
        return false;
      }
      if (!readStrings(*arguments, mayHoldNul, "", "arguments", launch->arguments, error)) {
        return false;
      }
      launch->hasArguments = true;
    }
    launch->document = std::move(document);
    return true;
  } catch (const std::exception&) {
    // Only allocation throws here (std::bad_alloc, or std::length_error for a size beyond
    // what a string can hold): a file too large for memory cannot be loaded, not a crash.
    *error = path + ": " + strerror(ENOMEM) + "\n" + loadFailure(path);
    return false;
  }
}
