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

dropt_error dropt_handle_int(dropt_context* context, dropt_option const* option,
                             char const* optionArgument, void* dest) {
  (void)context;
  (void)option;
  int* out = static_cast<int*>(dest);
  if (out == NULL) {
    DROPT_MISUSE("No handler destination specified.");
  }
  if (optionArgument == NULL || optionArgument[0] == DROPT_TEXT_LITERAL('\0')) {
    return dropt_error_value_required;
  }
  errno = 0;
  char* end = NULL;
  long value = strtol(optionArgument, &end, 10);
  if (end == optionArgument || *end != DROPT_TEXT_LITERAL('\0')) {
    return dropt_error_invalid_value;
  }
  // Below the range as well: the code names a magnitude beyond it.
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    return dropt_error_value_too_large;
  }
  if (errno != 0) {
    return dropt_error_unknown;
  }
  *out = static_cast<int>(value);
  return dropt_error_none;
}

dropt_error dropt_handle_uint(dropt_context* context, dropt_option const* option,
                              char const* optionArgument, void* dest) {
  (void)context;
  (void)option;
  unsigned int* out = static_cast<unsigned int*>(dest);
  if (out == NULL) {
    DROPT_MISUSE("No handler destination specified.");
  }
  if (optionArgument == NULL || optionArgument[0] == DROPT_TEXT_LITERAL('\0')) {
    return dropt_error_value_required;
  }
  // strtoul would wrap a negative number around.
  if (optionArgument[0] == DROPT_TEXT_LITERAL('-')) {
    return dropt_error_invalid_value;
  }
  errno = 0;
  char* end = NULL;
  unsigned long value = strtoul(optionArgument, &end, 10);
  if (end == optionArgument || *end != DROPT_TEXT_LITERAL('\0')) {
    return dropt_error_invalid_value;
  }
  if (errno == ERANGE || value > UINT32_MAX) {
    return dropt_error_value_too_large;
  }
  if (errno != 0) {
    return dropt_error_unknown;
  }
  *out = static_cast<unsigned int>(value);
  return dropt_error_none;
}

dropt_error dropt_handle_double(dropt_context* context, dropt_option const* option,
                                char const* optionArgument, void* dest) {
  (void)context;
  (void)option;
  double* out = static_cast<double*>(dest);
  if (out == NULL) {
    DROPT_MISUSE("No handler destination specified.");
  }
  if (optionArgument == NULL || optionArgument[0] == DROPT_TEXT_LITERAL('\0')) {
    return dropt_error_value_required;
  }
  errno = 0;
  char* end = NULL;
  double value = strtod(optionArgument, &end);
  if (end == optionArgument || *end != DROPT_TEXT_LITERAL('\0')) {
    return dropt_error_invalid_value;
  }
  if (errno == ERANGE) {
    // An underflow comes back at or below the smallest normal magnitude, an overflow as infinity.
    if (value >= -DBL_MIN && value <= DBL_MIN) {
      return dropt_error_value_too_small;
    }
    return dropt_error_value_too_large;
  }
  if (errno != 0) {
    return dropt_error_unknown;
  }
  *out = value;
  return dropt_error_none;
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
