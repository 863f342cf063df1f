// Value handlers of the option parser. Each converts an option's value, stores it through dest
// when it is accepted and leaves dest untouched on every refusal.

#include <errno.h>
#include <float.h>
#include <stdint.h>
#include <stdlib.h>

#include "dropt.h"

#define DROPT_MISUSE(message) dropt_misuse(message, __FILE__, __LINE__)

dropt_error dropt_handle_bool(dropt_context* context, dropt_option const* option,
                              char const* optionArgument, void* dest) {
  bool* out = static_cast<bool*>(dest);
  if (out == NULL) {
    DROPT_MISUSE("No handler destination specified.");
  }
  bool value = true;
  if (optionArgument != NULL) {
    if (optionArgument[0] == DROPT_TEXT_LITERAL('\0')) {
      return dropt_error_invalid_value;
    }
    unsigned int number = 0;
    dropt_error err = dropt_handle_uint(context, option, optionArgument, &number);
    switch (err) {
      case dropt_error_none:
        if (number > 1) {
          return dropt_error_invalid_value;
        }
        value = number == 1;
        break;
      case dropt_error_value_too_large:
        return dropt_error_invalid_value;
      default:
        return err;
    }
  }
  *out = value;
  return dropt_error_none;
}

dropt_error dropt_handle_verbose_bool(dropt_context* context, dropt_option const* option,
                                      char const* optionArgument, void* dest) {
  bool* out = static_cast<bool*>(dest);
  if (out == NULL) {
    DROPT_MISUSE("No handler destination specified.");
  }
  dropt_error err = dropt_handle_bool(context, option, optionArgument, dest);
  if (err != dropt_error_invalid_value || optionArgument == NULL) {
    return err;
  }
  if (dropt_stricmp(optionArgument, DROPT_TEXT_LITERAL("false")) == 0) {
    *out = false;
    return dropt_error_none;
  }
  if (dropt_stricmp(optionArgument, DROPT_TEXT_LITERAL("true")) == 0) {
    *out = true;
    return dropt_error_none;
  }
  return dropt_error_invalid_value;
}

static long read_long(char const* text, char** end) { return strtol(text, end, 10); }

static unsigned long read_unsigned_long(char const* text, char** end) {
  // strtoul would wrap a negative number around: a leading '-' counts as reading nothing.
  if (text[0] == DROPT_TEXT_LITERAL('-')) {
    *end = const_cast<char*>(text);
    return 0;
  }
  return strtoul(text, end, 10);
}

static double read_double(char const* text, char** end) { return strtod(text, end); }

static dropt_error int_range_error(long value, bool erange) {
  // Below the range as well: the code names a magnitude beyond it.
  return erange || value < INT32_MIN || value > INT32_MAX ? dropt_error_value_too_large
                                                          : dropt_error_none;
}

static dropt_error uint_range_error(unsigned long value, bool erange) {
  return erange || value > UINT32_MAX ? dropt_error_value_too_large : dropt_error_none;
}

static dropt_error double_range_error(double value, bool erange) {
  if (!erange) {
    return dropt_error_none;
  }
  // An underflow comes back at or below the smallest normal magnitude, an overflow as infinity.
  return value >= -DBL_MIN && value <= DBL_MIN ? dropt_error_value_too_small
                                               : dropt_error_value_too_large;
}

/// The numeric handlers' common course: a value is required, read reads all of it with errno
/// cleared, range_error judges the number it gave (told whether errno became ERANGE), any other
/// errno is an unknown error, and only an accepted number is stored in dest as a Stored.
template <typename Stored, typename Number>
static dropt_error handle_number(char const* optionArgument, void* dest,
                                 Number (*read)(char const*, char**),
                                 dropt_error (*range_error)(Number, bool)) {
  Stored* out = static_cast<Stored*>(dest);
  if (out == NULL) {
    DROPT_MISUSE("No handler destination specified.");
  }
  if (optionArgument == NULL || optionArgument[0] == DROPT_TEXT_LITERAL('\0')) {
    return dropt_error_value_required;
  }
  errno = 0;
  char* end = NULL;
  Number value = read(optionArgument, &end);
  if (end == optionArgument || *end != DROPT_TEXT_LITERAL('\0')) {
    return dropt_error_invalid_value;
  }
  dropt_error err = range_error(value, errno == ERANGE);
  if (err != dropt_error_none) {
    return err;
  }
  if (errno != 0) {
    return dropt_error_unknown;
  }
  *out = static_cast<Stored>(value);
  return dropt_error_none;
}

dropt_error dropt_handle_int(dropt_context* context, dropt_option const* option,
                             char const* optionArgument, void* dest) {
  (void)context;
  (void)option;
  return handle_number<int>(optionArgument, dest, read_long, int_range_error);
}

dropt_error dropt_handle_uint(dropt_context* context, dropt_option const* option,
                              char const* optionArgument, void* dest) {
  (void)context;
  (void)option;
  return handle_number<unsigned int>(optionArgument, dest, read_unsigned_long, uint_range_error);
}

dropt_error dropt_handle_double(dropt_context* context, dropt_option const* option,
                                char const* optionArgument, void* dest) {
  (void)context;
  (void)option;
  return handle_number<double>(optionArgument, dest, read_double, double_range_error);
}

dropt_error dropt_handle_string(dropt_context* context, dropt_option const* option,
                                char const* optionArgument, void* dest) {
  (void)context;
  (void)option;
  char const** out = static_cast<char const**>(dest);
  if (out == NULL) {
    DROPT_MISUSE("No handler destination specified.");
  }
  if (optionArgument == NULL) {
    return dropt_error_value_required;
  }
  *out = optionArgument;
  return dropt_error_none;
}

dropt_error dropt_handle_const(dropt_context* context, dropt_option const* option,
                               char const* optionArgument, void* dest) {
  (void)context;
  uintptr_t* out = static_cast<uintptr_t*>(dest);
  if (out == NULL) {
    DROPT_MISUSE("No handler destination specified.");
  }
  if (option == NULL) {
    DROPT_MISUSE("No option entry given.");
  }
  if (optionArgument != NULL) {
    return dropt_error_invalid_value;
  }
  *out = option->extraData;
  return dropt_error_none;
}
