// libFuzzer target for the option parser.
//
// Input: one settings byte, then the arguments separated by NUL bytes. Settings bits:
//   1 concatenated arguments, 2 case-insensitive names, 4 custom error messages,
//   8 explicit argument count instead of -1, 16 help without blank lines,
//   32 parse the remaining arguments again with the same context.
// Every argument lives in its own heap block of exactly its size, so that a read past an
// argument is caught by the address sanitizer.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "dropt.h"

namespace {

// Destinations for the handlers in the option table, zeroed anew for every input. Several options
// share flag, verbose, mode or help, so later ones overwrite earlier ones. The char pointers are
// stored uncopied and last only as long as the argument blocks.
struct Values {
  bool flag;
  bool verbose;
  int number;
  unsigned int count;
  double ratio;
  char const* text;
  char const* output;
  char const* haltValue;
  uintptr_t mode;
  bool help;
};

// The arguments of the current run, for checking where values point.
std::vector<char*>* g_args;

// Compares addresses as integers because ordering pointers from different blocks has no defined
// result. The end is inclusive, since an empty value points at the terminator: for "-cab" at
// address 1000, 1000 to 1004 pass.
bool points_into_arguments(char const* p) {
  for (char* arg : *g_args) {
    uintptr_t begin = reinterpret_cast<uintptr_t>(arg);
    uintptr_t at = reinterpret_cast<uintptr_t>(p);
    // The NULL entry that ends the list must be skipped before strlen sees it.
    if (arg != NULL && at >= begin && at <= begin + strlen(arg)) {
      return true;
    }
  }
  return false;
}

// Checks that a value points into the arguments, then returns a code chosen by its first byte.
dropt_error handle_checked(dropt_context*, dropt_option const*, char const* optionArgument,
                           void* dest) {
  // An option with dropt_attr_optional_value arrives here without a value, which leaves nothing to
  // check.
  if (optionArgument == NULL) {
    return dropt_error_none;
  }
  if (!points_into_arguments(optionArgument)) {
    __builtin_trap();
  }
  *static_cast<size_t*>(dest) += strlen(optionArgument);
  // An empty value has NUL as its first byte and so succeeds through the default case.
  switch (optionArgument[0]) {
    case 'E':
      // Codes above dropt_error_value_too_small are open to custom handlers, so 100 collides with
      // no built-in code.
      return static_cast<dropt_error>(100);
    case 'M':
      return dropt_error_insufficient_memory;
    case 'C':
      return dropt_error_invalid_configuration;
    case 'U':
      return dropt_error_unknown;
    default:
      return dropt_error_none;
  }
}

char* custom_message(dropt_error error, char const* optionName, char const* optionArgument,
                     void* handlerData) {
  if (error == dropt_error_invalid_value) {
    // Even without a message from here, the check after the parse demands a non-empty text for the
    // error.
    return NULL;
  }
  if (error == dropt_error_value_required) {
    // Either string may be NULL, which %s must not receive. The result is a heap string, as the
    // handler type requires.
    return dropt_asprintf("%s needs a value (%s)", optionName != NULL ? optionName : "?",
                          optionArgument != NULL ? optionArgument : "none");
  }
  return dropt_default_error_handler(error, optionName, optionArgument, handlerData);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  uint8_t const settings = data[0];
  data++;
  size--;

  std::vector<char*> args;
  size_t start = 0;
  // Running to i == size closes the last argument, which has no NUL of its own, and testing that
  // first avoids reading data[size]. The bytes "-i", NUL, "5" give two arguments; a trailing NUL,
  // or no bytes after the settings, adds an empty one.
  for (size_t i = 0; i <= size; i++) {
    if (i == size || data[i] == 0) {
      size_t len = i - start;
      char* arg = static_cast<char*>(malloc(len + 1));
      memcpy(arg, data + start, len);
      arg[len] = '\0';
      args.push_back(arg);
      start = i + 1;
    }
  }
  // Taken before the NULL is appended, so args.data() + argCount is the address of that NULL
  // entry.
  size_t const argCount = args.size();
  args.push_back(NULL);
  g_args = &args;

  Values v = {};
  size_t checkedLength = 0;
  // The first entry has only a description, which is enough to keep it from ending the table.
  // "bool" occurs twice as a long name, and other entries have an empty name or one starting with
  // a dash.
  dropt_option const options[] = {
      {0, NULL, "Options:", NULL, NULL, NULL, 0, 0},
      {'b', "bool", "A boolean.", NULL, dropt_handle_bool, &v.flag, 0, 0},
      {'V', "verbose", "A verbose boolean.", "bool", dropt_handle_verbose_bool, &v.verbose,
       dropt_attr_optional_value, 0},
      {'i', "int", "An int.", "n", dropt_handle_int, &v.number, 0, 0},
      {'u', "uint", "An unsigned int\nover two lines.\n", "n", dropt_handle_uint, &v.count,
       dropt_attr_optional_value, 0},
      {'d', "double", "A double.", "x", dropt_handle_double, &v.ratio, 0, 0},
      {'s', "string", "", "text", dropt_handle_string, &v.text, 0, 0},
      {'o', "output", "Optional text.", "file", dropt_handle_string, &v.output,
       dropt_attr_optional_value, 0},
      {'k', "const", "A constant.", NULL, dropt_handle_const, &v.mode, 0, 42},
      {'K', "const-value", "A constant given a value.", "v", dropt_handle_const, &v.mode,
       dropt_attr_optional_value, 7},
      {'h', "help", "Halts.", NULL, dropt_handle_bool, &v.help, dropt_attr_halt, 0},
      {'?', NULL, NULL, NULL, dropt_handle_bool, &v.help, dropt_attr_halt | dropt_attr_hidden, 0},
      {'H', "halt-value", "Halts after its value.", "v", dropt_handle_string, &v.haltValue,
       dropt_attr_halt, 0},
      {'c', "checked", "Checks its value.", "v", handle_checked, &checkedLength, 0, 0},
      {'C', "checked-optional", NULL, "v", handle_checked, &checkedLength,
       dropt_attr_optional_value, 0},
      {'e', "", "Empty long name.", NULL, dropt_handle_bool, &v.flag, 0, 0},
      {0, "x", "One-letter long name.", NULL, dropt_handle_bool, &v.flag, 0, 0},
      {0, "-dash", "Long name with a dash.", NULL, dropt_handle_bool, &v.flag, 0, 0},
      {0, "bool", "Same name again.", NULL, dropt_handle_bool, &v.verbose, 0, 0},
      {'B', NULL, "Letter only.", "bool", dropt_handle_bool, &v.flag, dropt_attr_hidden, 0},
      {0, NULL, NULL, NULL, NULL, NULL, 0, 0},
  };

  dropt_context* context = dropt_new_context(options);
  if (context == NULL) {
    abort();
  }
  dropt_allow_concatenated_arguments(context, (settings & 1) != 0);
  if (settings & 2) {
    dropt_set_strncmp(context, dropt_strnicmp);
  }
  if (settings & 4) {
    dropt_set_error_handler(context, custom_message, NULL);
  }

  int const argc = (settings & 8) ? static_cast<int>(argCount) : -1;
  char** rest = dropt_parse(context, argc, args.data());
  // The NULL entry is a valid result, meaning that everything was processed. This check must
  // precede the read of *rest below.
  if (rest < args.data() || rest > args.data() + argCount) {
    __builtin_trap();
  }

  char const* message = dropt_get_error_message(context);
  char* optionName = NULL;
  char* optionArgument = NULL;
  dropt_get_error_details(context, &optionName, &optionArgument);
  // Traps unless the message is empty exactly when there is no error.
  if (message == NULL || (dropt_get_error(context) == dropt_error_none) != (message[0] == '\0')) {
    __builtin_trap();
  }
  if (dropt_get_error(context) != dropt_error_none && optionName == NULL) {
    __builtin_trap();
  }

  // A non-NULL *rest guarantees that rest + 1 is still inside the array, at worst on the NULL
  // entry: with three arguments and rest at index 2, the second parse starts at index 3.
  if ((settings & 32) && dropt_get_error(context) == dropt_error_none && *rest != NULL) {
    // The rest once more, past the operand that ended the first parse.
    char** again = dropt_parse(context, -1, rest + 1);
    if (again < rest + 1 || again > args.data() + argCount) {
      __builtin_trap();
    }
    (void)dropt_get_error_message(context);
    dropt_clear_error(context);
  }

  dropt_help_params params;
  dropt_init_help_params(&params);
  // The two top settings bits give an indent of 0 to 3; settings 0x80 gives 2.
  params.indent = (settings >> 6) & 3;
  // Keeps the column between 0 and 23, so 25 arguments give column 1.
  params.descriptionStartColumn = argCount % 24;
  params.blankLinesBetweenOptions = (settings & 16) == 0;
  char* help = dropt_get_help(context, &params);
  if (help == NULL) {
    abort();
  }
  free(help);

  dropt_free_context(context);
  for (char* arg : args) {
    // The final entry is NULL, which free ignores.
    free(arg);
  }
  return 0;
}
