/*
 * Splits a launcher's arguments into its own options and those of the Java program, and splits a
 * program path at its last separator. Option parsing runs only if the first argument is "-c" or
 * "--cli"; otherwise the whole list passes through. The option table points at local variables and
 * at the result's vmArgs, so the parser fills them and the values are copied over afterwards.
 */
#include "command_line.h"

#include <cstdlib>
#include <cstring>

#include "dropt.h"

namespace {

// Appends rather than assigns, so repeated options add up in order; dest must point to a vector of
// strings.
dropt_error handle_vec_opt(dropt_context* /*context*/, dropt_option const* /*option*/,
                           char const* optionArgument, void* dest) {
  if (optionArgument != nullptr) {
    static_cast<std::vector<std::string>*>(dest)->emplace_back(optionArgument);
  }
  return dropt_error_none;
}

/// The usage lines and the option parser's listing of the options of context.
std::string usageText(dropt_context* context, const std::string& executableName) {
  std::string text = "Usage: " + executableName + " [java arguments]\n" + "       " +
                     executableName + " -c [options] [-- [java arguments]]\n\nOptions:\n";
  // The caller owns the listing and must free it; on null the text ends after its heading.
  if (char* help = dropt_get_help(context, nullptr)) {
    text += help;
    free(help);
  }
  return text;
}

/// Index of the last '/' of path, or of the last '\' when it holds no '/'.
const char* findLastSeparator(const char* path) {
  const char* separator = strrchr(path, '/');
  return separator != nullptr ? separator : strrchr(path, '\\');
}

}  // namespace

bool parseCommandLine(char** args, const std::string& executableName, CommandLine* line,
                      std::string* error) {
  *line = CommandLine();
  bool cli = false;
  bool help = false;
  bool verboseFlag = false;
  bool console = false;
  char const* cwdValue = nullptr;
  char const* configValue = nullptr;
  // "config.json" and "-Xmx512m" are only argument descriptions for the help listing, not
  // defaults. The all-zero row ends the table.
  const dropt_option options[] = {
      {'c', "cli", "Enables this command line interface.", nullptr, dropt_handle_bool, &cli,
       dropt_attr_optional_value, 0},
      {'h', "help", "Shows help.", nullptr, dropt_handle_bool, &help, dropt_attr_halt, 0},
      {'?', nullptr, nullptr, nullptr, dropt_handle_bool, &help,
       dropt_attr_halt | dropt_attr_hidden, 0},
      {'\0', "cwd", "Sets the working directory.", nullptr, dropt_handle_string, &cwdValue,
       dropt_attr_optional_value, 0},
      {'\0', "config", "Specifies the configuration file.", "config.json", dropt_handle_string,
       &configValue, dropt_attr_optional_value, 0},
      {'v', "verbose", "Prints additional information.", nullptr, dropt_handle_bool, &verboseFlag,
       dropt_attr_optional_value, 0},
      {'\0', "console", "Attachs a console window. [Windows only]", nullptr, dropt_handle_bool,
       &console, dropt_attr_optional_value, 0},
      {'J', nullptr, "JVM argument", "-Xmx512m", handle_vec_opt, &line->vmArgs, 0, 0},
      {'\0', nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0},
  };

  dropt_context* context = dropt_new_context(options);
  if (context == nullptr) {
    *error = "Error: failed to parse command line!";
    return false;
  }
  char** rest = args;
  // The null test comes first because an empty command line has no string to compare.
  if (*args != nullptr && (strcmp(*args, "--cli") == 0 || strcmp(*args, "-c") == 0)) {
    rest = dropt_parse(context, -1, args);
    if (dropt_get_error(context) != dropt_error_none) {
      *error = dropt_get_error_message(context);
      // The message belongs to the context, so it has to be copied before this call.
      dropt_free_context(context);
      return false;
    }
    if (help) {
      line->help = true;
      line->usage = usageText(context, executableName);
    } else {
      line->verbose = verboseFlag;
      // A pointer still null means no value was stored, which leaves the optional empty.
      if (cwdValue != nullptr) line->cwd = cwdValue;
      if (configValue != nullptr) line->configuration = configValue;
    }
  }
  // For "-c -v -- a b" rest starts at "a"; in pass-through mode it starts at the first argument.
  for (; rest != nullptr && *rest != nullptr; ++rest) line->args.emplace_back(*rest);
  dropt_free_context(context);
  return true;
}

std::string getExecutableDirectory(const char* path) {
  const char* separator = findLastSeparator(path);
  // "/opt/app/run" gives "/opt/app", but "/run" gives an empty string, just as "run" does.
  return separator != nullptr ? std::string(path, separator) : std::string();
}

std::string getExecutableName(const char* path) {
  const char* separator = findLastSeparator(path);
  return separator != nullptr ? std::string(separator + 1) : std::string(path);
}
