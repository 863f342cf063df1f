#pragma once
// dropt: a table-driven parser of short and long command-line options.
//
// The calling program describes its options in a table of dropt_option entries ended by an
// all-zero entry, binds it to a context with dropt_new_context, parses with dropt_parse and then
// asks for the error with dropt_get_error and dropt_get_error_message. The parser never prints a
// command-line error; misuse of this interface ends the process through dropt_misuse.
//
// The declarations are plain C so that C code can include this header as well.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/// Spells a character or string literal in the parser's character type.
#define DROPT_TEXT_LITERAL(s) s

#if defined(__GNUC__) || defined(__clang__)
#define DROPT_NORETURN __attribute__((noreturn))
#define DROPT_PRINTF(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define DROPT_NORETURN
#define DROPT_PRINTF(formatIndex, firstArg)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/// Result of a value handler and the code of a recorded error; 0 is success.
/// Custom handlers may return codes above dropt_error_value_too_small.
// clang-format off
typedef enum dropt_error
#ifdef __cplusplus
    : uint32_t
#endif
{
  dropt_error_none = 0,
  dropt_error_unknown = 1,
  dropt_error_invalid_configuration = 2,
  dropt_error_insufficient_memory = 3,
  dropt_error_invalid_option = 4,
  dropt_error_value_required = 5,
  dropt_error_invalid_value = 6,
  dropt_error_value_too_large = 7,
  dropt_error_value_too_small = 8
} dropt_error;
// clang-format on

/// Attribute bits of dropt_option::attr.
enum {
  /// Parsing stops after this option has been handled.
  dropt_attr_halt = 1,
  /// The option is parsed but left out of the help text.
  dropt_attr_hidden = 2,
  /// The option's value may be omitted; its handler then receives NULL.
  dropt_attr_optional_value = 4
};

typedef struct dropt_option dropt_option;
typedef struct dropt_context dropt_context;

/// Receives an option's value (NULL when none was given) and stores it through dest.
typedef dropt_error (*dropt_option_handler)(dropt_context* context, dropt_option const* option,
                                            char const* optionArgument, void* dest);

/// Compares at most n characters of two names, in the manner of strncmp.
typedef int (*dropt_strncmp_func)(char const* a, char const* b, size_t n);

/// Builds the message of an error as a heap string released with free, or returns NULL.
typedef char* (*dropt_error_handler)(dropt_error error, char const* optionName,
                                     char const* optionArgument, void* handlerData);

/// One entry of an option table; the table ends at the first entry whose fields are all zero.
struct dropt_option {
  /// The option's letter (-x), or 0 when it has none.
  char shortName;
  /// The long name without "--" (--name), or NULL when it has none.
  char const* longName;
  /// Help text, may hold "\n"; NULL keeps the option out of the help text.
  char const* description;
  /// Name of the value in the help text; non-NULL means that the option takes a value.
  char const* argDescription;
  /// Receives the option's value; required for every option that can be matched.
  dropt_option_handler handler;
  /// Passed unchanged to handler.
  void* dest;
  /// dropt_attr_ bits.
  uint32_t attr;
  /// Free for the handler; dropt_handle_const stores it into dest.
  uintptr_t extraData;
};

struct option_proxy;

/// The parser's state for one option table. Fields belong to the parser: use the functions.
struct dropt_context {
  dropt_option const* options;
  size_t numOptions;
  struct option_proxy* sortedByLong;
  struct option_proxy* sortedByShort;
  bool allowConcatenatedArgs;
  dropt_error_handler errorHandler;
  void* errorHandlerData;
  dropt_error errorCode;
  char* errorOptionName;
  char* errorOptionArgument;
  char* errorMessage;
  dropt_strncmp_func ncmpstr;
};

/// Layout of the help text.
typedef struct dropt_help_params {
  /// Spaces before an option's names (default 2).
  uint32_t indent;
  /// Column, counted from 0, at which every description line starts (default 6).
  uint32_t descriptionStartColumn;
  /// Whether an empty line follows every listed entry (default true).
  bool blankLinesBetweenOptions;
} dropt_help_params;

/// A growing NUL-terminated text buffer.
typedef struct dropt_string_stream {
  /// The text, NUL-terminated at offset used.
  char* buffer;
  /// Capacity of buffer in bytes, the terminator included.
  size_t maxSize;
  /// Length of the text, the terminator not included.
  size_t used;
} dropt_string_stream;

// Context (dropt.cpp).

/// Validates an option table and binds it to a new context; NULL when memory is exhausted.
dropt_context* dropt_new_context(dropt_option const* options);
/// Releases a context, its error and its lookup tables; NULL does nothing.
void dropt_free_context(dropt_context* context);
/// Returns the context's option table.
dropt_option const* dropt_get_options(dropt_context const* context);
/// Installs a custom error message function; NULL restores the built-in messages.
void dropt_set_error_handler(dropt_context* context, dropt_error_handler handler,
                             void* handlerData);
/// Installs the name comparison; NULL restores strncmp.
void dropt_set_strncmp(dropt_context* context, dropt_strncmp_func cmp);
/// Allows a value to follow the first option letter of an argument (-ofile).
void dropt_allow_concatenated_arguments(dropt_context* context, bool allow);
/// Reports misuse of this interface on standard error and aborts.
DROPT_NORETURN void dropt_misuse(char const* message, char const* filename, int line);

// Parsing (dropt.cpp).

/// Parses argv (argc arguments, or up to a NULL entry when argc is -1); returns the position of
/// the first argument not processed.
char** dropt_parse(dropt_context* context, int argc, char** argv);

// Errors (dropt.cpp).

/// Returns the current error, dropt_error_none when there is none.
dropt_error dropt_get_error(dropt_context const* context);
/// Hands out the option name and value recorded with the current error (either may be NULL).
void dropt_get_error_details(dropt_context const* context, char** optionName,
                             char** optionArgument);
/// Returns the current error's message, "" when there is none; owned by the context.
char const* dropt_get_error_message(dropt_context* context);
/// Forgets the current error; NULL does nothing.
void dropt_clear_error(dropt_context* context);
/// Builds the built-in message of an error as a heap string, or returns NULL.
char* dropt_default_error_handler(dropt_error error, char const* optionName,
                                  char const* optionArgument, void* handlerData);

// Help (dropt.cpp).

/// Fills helpParams with the default layout.
void dropt_init_help_params(dropt_help_params* helpParams);
/// Returns the help text as a heap string (NULL when memory is exhausted); helpParams may be NULL.
char* dropt_get_help(dropt_context const* context, dropt_help_params const* helpParams);
/// Writes the help text to stream.
void dropt_print_help(FILE* stream, dropt_context const* context,
                      dropt_help_params const* helpParams);

// Value handlers (dropt_handlers.cpp).

/// Stores a bool: no value is true, "0" false, "1" true.
dropt_error dropt_handle_bool(dropt_context* context, dropt_option const* option,
                              char const* optionArgument, void* dest);
/// Like dropt_handle_bool, and also accepts "true" and "false" in any letter case.
dropt_error dropt_handle_verbose_bool(dropt_context* context, dropt_option const* option,
                                      char const* optionArgument, void* dest);
/// Stores a 32-bit signed decimal int.
dropt_error dropt_handle_int(dropt_context* context, dropt_option const* option,
                             char const* optionArgument, void* dest);
/// Stores a 32-bit unsigned decimal int.
dropt_error dropt_handle_uint(dropt_context* context, dropt_option const* option,
                              char const* optionArgument, void* dest);
/// Stores a double as strtod reads it.
dropt_error dropt_handle_double(dropt_context* context, dropt_option const* option,
                                char const* optionArgument, void* dest);
/// Stores the value's pointer (char const*) without copying it.
dropt_error dropt_handle_string(dropt_context* context, dropt_option const* option,
                                char const* optionArgument, void* dest);
/// Stores the option's extraData (uintptr_t); refuses any value.
dropt_error dropt_handle_const(dropt_context* context, dropt_option const* option,
                               char const* optionArgument, void* dest);

// String utilities (dropt_string.cpp). Heap results are released with free.

/// dropt_safe_realloc(NULL, elementCount, elementSize).
void* dropt_safe_malloc(size_t elementCount, size_t elementSize);
/// Resizes block to elementCount elements; NULL on overflow or exhaustion (block stays valid),
/// and a count of 0 frees block and yields NULL.
void* dropt_safe_realloc(void* block, size_t elementCount, size_t elementSize);
/// Returns a heap copy of s, or NULL.
char* dropt_strdup(char const* s);
/// Returns a heap copy of at most the first n bytes of s, or NULL.
char* dropt_strndup(char const* s, size_t n);
/// Compares two strings ignoring letter case; -1, 0 or 1.
int dropt_stricmp(char const* s, char const* t);
/// Compares at most n bytes ignoring letter case; -1, 0 or 1.
int dropt_strnicmp(char const* s, char const* t, size_t n);
/// vsnprintf that leaves args usable by the caller.
int dropt_vsnprintf(char* output, size_t size, char const* format, va_list args);
/// snprintf.
int dropt_snprintf(char* output, size_t size, char const* format, ...) DROPT_PRINTF(3, 4);
/// Returns the formatted text in a heap block of exactly its size, or NULL.
char* dropt_vasprintf(char const* format, va_list args);
/// Variadic dropt_vasprintf.
char* dropt_asprintf(char const* format, ...) DROPT_PRINTF(1, 2);

/// Opens an empty string stream with a capacity of 256 bytes, or returns NULL.
dropt_string_stream* dropt_ssopen(void);
/// Releases a stream and its text; NULL does nothing.
void dropt_ssclose(dropt_string_stream* ss);
/// Returns the room left for text and terminator.
size_t dropt_ssgetfreespace(dropt_string_stream const* ss);
/// Sets the capacity to n, never below the text and its terminator; returns the capacity.
size_t dropt_ssresize(dropt_string_stream* ss, size_t n);
/// Empties the text and returns the capacity to 256 bytes.
void dropt_ssclear(dropt_string_stream* ss);
/// Closes the stream and hands its trimmed text to the caller.
char* dropt_ssfinalize(dropt_string_stream* ss);
/// Returns the current text, owned by the stream.
char const* dropt_ssgetstring(dropt_string_stream const* ss);
/// Appends formatted text; returns the bytes appended, or a negative value when none could be.
int dropt_vssprintf(dropt_string_stream* ss, char const* format, va_list args);
/// Variadic dropt_vssprintf.
int dropt_ssprintf(dropt_string_stream* ss, char const* format, ...) DROPT_PRINTF(2, 3);

#ifdef __cplusplus
}
#endif
