// The option parser: context and lookup tables, argument parsing, errors and help text.

#include "dropt.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#define IMPLIES(p, q) (!(p) || (q))
#define ARRAY_LENGTH(array) (sizeof(array) / sizeof((array)[0]))
// Records the place of the failing check rather than a place inside dropt_misuse. Since that
// function ends in abort, code after a use of this macro can rely on the check having passed.
#define DROPT_MISUSE(message) dropt_misuse(message, __FILE__, __LINE__)

/// One element of a lookup table: an entry of the caller's table and the context that sorts it.
struct option_proxy {
  // Points into the caller's table, so sorting proxies leaves the options where they are and in
  // the order that the help text follows.
  dropt_option const* option;
  // qsort and bsearch hand their comparison function nothing but the elements or key, so the
  // element itself has to lead to the context's ncmpstr.
  dropt_context const* context;
};

/// A name that need not be NUL-terminated where it ends (the name in --name=value).
struct char_array {
  // Borrowed, not owned: it points into an argument, an option's name or a local buffer that must
  // outlive this value.
  char const* s;
  size_t len;
};

/// The state of one dropt_parse call.
struct parse_state {
  dropt_option const* option;
  // NULL means that no value was given. An empty string is a value: "--name=" sets this to "", and
  // so the next argument is not taken in its place.
  char const* optionArgument;
  // The first argument not yet consumed. It moves together with argsLeft, and dropt_parse hands it
  // back as its result.
  char** argNext;
  int argsLeft;
};

static char_array make_char_array(char const* s, size_t len) {
  assert(IMPLIES(s == NULL, len == 0));
  char_array a;
  a.s = s;
  a.len = len;
  return a;
}

void dropt_misuse(char const* message, char const* filename, int line) {
  char const* slash = filename != NULL ? strrchr(filename, '/') : NULL;
  char const* baseName = slash != NULL ? slash + 1 : filename;
  fprintf(stderr, "dropt: %s (%s: %d)\n", message, baseName != NULL ? baseName : "", line);
  abort();
}

// Option table and lookup tables.

static bool is_valid_option(dropt_option const* option) {
  // The table ends at an entry whose fields are all zero or NULL. One with nothing but a
  // description still counts as an entry, which is how a heading can stand in the middle of the
  // table.
  return option != NULL && !(option->shortName == DROPT_TEXT_LITERAL('\0') &&
                             option->longName == NULL && option->description == NULL &&
                             option->argDescription == NULL && option->handler == NULL &&
                             option->dest == NULL && option->attr == 0 && option->extraData == 0);
}

// Compares in the form bsearch expects, key first and element second. The same function decides
// the sort order and the linear scan, so all three agree on what matches. A NULL name orders
// before a real one.
static int cmp_key_option_proxy_long(void const* key, void const* item) {
  char_array const* longName = static_cast<char_array const*>(key);
  option_proxy const* proxy = static_cast<option_proxy const*>(item);
  assert(longName != NULL);
  assert(proxy != NULL);
  assert(proxy->option != NULL);
  assert(proxy->context != NULL);
  assert(proxy->context->ncmpstr != NULL);

  char const* name = proxy->option->longName;
  if (longName->s == name) {
    return 0;
  }
  if (longName->s == NULL) {
    return -1;
  }
  if (name == NULL) {
    return 1;
  }
  // Comparing no more than the shorter length keeps ncmpstr inside the key, which may run straight
  // on into "=value". For key "he" and name "help", two characters compare equal and the lengths
  // then decide: 4 > 2 gives -1, so there is no match.
  size_t nameLen = strlen(name);
  int r =
      proxy->context->ncmpstr(longName->s, name, longName->len < nameLen ? longName->len : nameLen);
  if (r != 0) {
    return r;
  }
  // A beginning of a name orders before the name and never matches it.
  if (nameLen > longName->len) {
    return -1;
  }
  if (nameLen < longName->len) {
    return 1;
  }
  return 0;
}

// Turns the first element into a key and reuses the lookup comparison, because bsearch finds
// entries reliably only if the table was sorted by the same rule.
static int cmp_option_proxies_long(void const* o1, void const* o2) {
  option_proxy const* first = static_cast<option_proxy const*>(o1);
  option_proxy const* second = static_cast<option_proxy const*>(o2);
  assert(first != NULL);
  assert(second != NULL);
  assert(first->context == second->context);
  char const* name = first->option->longName;
  char_array key = make_char_array(name, name != NULL ? strlen(name) : 0);
  return cmp_key_option_proxy_long(&key, second);
}

static int cmp_key_option_proxy_short(void const* key, void const* item) {
  char const* shortName = static_cast<char const*>(key);
  option_proxy const* proxy = static_cast<option_proxy const*>(item);
  assert(shortName != NULL);
  assert(proxy != NULL);
  assert(proxy->option != NULL);
  assert(proxy->context != NULL);
  assert(proxy->context->ncmpstr != NULL);
  // A length of 1 lets ncmpstr work on single characters that have no terminator after them.
  return proxy->context->ncmpstr(shortName, &proxy->option->shortName, 1);
}

static int cmp_option_proxies_short(void const* o1, void const* o2) {
  option_proxy const* first = static_cast<option_proxy const*>(o1);
  option_proxy const* second = static_cast<option_proxy const*>(o2);
  assert(first != NULL);
  assert(second != NULL);
  assert(first->context == second->context);
  return cmp_key_option_proxy_short(&first->option->shortName, second);
}

// Builds an array of numOptions proxies and sorts it with the given comparison. The context owns
// the result, which free_lookup_tables releases. NULL means the allocation failed.
static option_proxy* make_lookup_table(dropt_context const* context,
                                       int (*compare)(void const*, void const*)) {
  option_proxy* table =
      static_cast<option_proxy*>(dropt_safe_malloc(context->numOptions, sizeof *table));
  if (table == NULL) {
    return NULL;
  }
  for (size_t i = 0; i < context->numOptions; i++) {
    table[i].option = &context->options[i];
    table[i].context = context;
  }
  qsort(table, context->numOptions, sizeof *table, compare);
  return table;
}

// Builds just the tables that are absent, so later parses reuse them. As they keep the order found
// at that time, names in the caller's table must not change while the tables exist.
static void init_lookup_tables(dropt_context* context) {
  assert(context != NULL);
  // A table that cannot be allocated stays absent; lookups then scan the option table.
  if (context->sortedByLong == NULL) {
    context->sortedByLong = make_lookup_table(context, cmp_option_proxies_long);
  }
  if (context->sortedByShort == NULL) {
    context->sortedByShort = make_lookup_table(context, cmp_option_proxies_short);
  }
}

// Setting the pointers to NULL matters as much as freeing: init_lookup_tables reads NULL as "build
// it", and the find functions read it as "scan instead".
static void free_lookup_tables(dropt_context* context) {
  if (context != NULL) {
    free(context->sortedByLong);
    context->sortedByLong = NULL;
    free(context->sortedByShort);
    context->sortedByShort = NULL;
  }
}

// Returns a pointer into the caller's table, or NULL if nothing matches. If two entries share a
// name, the scan finds the first, while bsearch may return either, so names should be unique under
// ncmpstr.
static dropt_option const* find_option_long(dropt_context const* context, char_array longName) {
  assert(context != NULL);
  assert(longName.s != NULL);
  if (context->sortedByLong != NULL) {
    option_proxy const* found = static_cast<option_proxy const*>(
        bsearch(&longName, context->sortedByLong, context->numOptions,
                sizeof *context->sortedByLong, cmp_key_option_proxy_long));
    return found != NULL ? found->option : NULL;
  }
  // A single proxy is refilled for each entry, so the scan can use the sorted table's comparison
  // without allocating anything.
  option_proxy proxy;
  proxy.context = context;
  for (dropt_option const* option = context->options; is_valid_option(option); option++) {
    proxy.option = option;
    if (cmp_key_option_proxy_long(&longName, &proxy) == 0) {
      return option;
    }
  }
  return NULL;
}

static dropt_option const* find_option_short(dropt_context const* context, char shortName) {
  assert(context != NULL);
  // Entries without a short name hold '\0' there, so searching for '\0' would match one of them.
  // parse_short_option passes just characters that lie before the end of the argument.
  assert(shortName != DROPT_TEXT_LITERAL('\0'));
  if (context->sortedByShort != NULL) {
    option_proxy const* found = static_cast<option_proxy const*>(
        bsearch(&shortName, context->sortedByShort, context->numOptions,
                sizeof *context->sortedByShort, cmp_key_option_proxy_short));
    return found != NULL ? found->option : NULL;
  }
  for (dropt_option const* option = context->options; is_valid_option(option); option++) {
    if (context->ncmpstr(&shortName, &option->shortName, 1) == 0) {
      return option;
    }
  }
  return NULL;
}

// Context.

dropt_context* dropt_new_context(dropt_option const* options) {
  if (options == NULL) {
    DROPT_MISUSE("No option list specified.");
  }
  // Counts the entries ahead of the terminating one. The lookup tables use this number for their
  // size.
  size_t numOptions = 0;
  for (dropt_option const* option = options; is_valid_option(option); option++) {
    // "=" separates a name from its value, so no name can hold one.
    if (option->shortName == DROPT_TEXT_LITERAL('=') ||
        (option->longName != NULL && strchr(option->longName, DROPT_TEXT_LITERAL('=')) != NULL)) {
      DROPT_MISUSE("Invalid option list. '=' may not be used in an option name.");
    }
    numOptions++;
  }

  dropt_context* context = static_cast<dropt_context*>(malloc(sizeof *context));
  if (context == NULL) {
    return NULL;
  }
  // The table is kept by pointer, not copied, so it must stay alive as long as the context.
  // dropt_free_context does not free it.
  context->options = options;
  context->numOptions = numOptions;
  context->sortedByLong = NULL;
  context->sortedByShort = NULL;
  context->allowConcatenatedArgs = false;
  context->errorHandler = NULL;
  context->errorHandlerData = NULL;
  context->errorCode = dropt_error_none;
  context->errorOptionName = NULL;
  context->errorOptionArgument = NULL;
  context->errorMessage = NULL;
  context->ncmpstr = NULL;
  // Passing NULL installs strncmp. The call must come after both table pointers are set, because
  // it also frees the tables and malloc leaves the fields uninitialised.
  dropt_set_strncmp(context, NULL);
  return context;
}

void dropt_free_context(dropt_context* context) {
  if (context == NULL) {
    return;
  }
  dropt_clear_error(context);
  free_lookup_tables(context);
  free(context);
}

dropt_option const* dropt_get_options(dropt_context const* context) {
  if (context == NULL) {
    DROPT_MISUSE("No dropt context specified.");
  }
  return context->options;
}

void dropt_set_error_handler(dropt_context* context, dropt_error_handler handler,
                             void* handlerData) {
  if (context == NULL) {
    DROPT_MISUSE("No dropt context specified.");
  }
  context->errorHandler = handler;
  context->errorHandlerData = handlerData;
}

void dropt_set_strncmp(dropt_context* context, dropt_strncmp_func cmp) {
  if (context == NULL) {
    DROPT_MISUSE("No dropt context specified.");
  }
  // A replacement must order names consistently as well as test equality, since it drives both
  // sorting and binary search. One that ignores case makes "--HELP" find "help", and then "-h" and
  // "-H" can't be separate options.
  context->ncmpstr = cmp != NULL ? cmp : strncmp;
  // The tables are sorted by the comparison; the next parse rebuilds them in the new order.
  free_lookup_tables(context);
}

// When allowed, "-ofile" gives "file" to option o if o takes a value. Otherwise the same argument
// is read as the letters o, f, i, l and e.
void dropt_allow_concatenated_arguments(dropt_context* context, bool allow) {
  if (context == NULL) {
    DROPT_MISUSE("No dropt context specified.");
  }
  context->allowConcatenatedArgs = allow;
}

// Errors.

static void set_error_details(dropt_context* context, dropt_error err, char_array optionName,
                              char const* optionArgument) {
  assert(context != NULL);
  assert(optionName.s != NULL);
  context->errorCode = err;
  free(context->errorOptionName);
  free(context->errorOptionArgument);
  // A copy that cannot be made stays NULL; the code is recorded all the same.
  context->errorOptionName = dropt_strndup(optionName.s, optionName.len);
  context->errorOptionArgument = optionArgument != NULL ? dropt_strdup(optionArgument) : NULL;
  // The cached message describes the previous error. Dropping it makes dropt_get_error_message
  // build a new one from the details just stored.
  free(context->errorMessage);
  context->errorMessage = NULL;
}

static void set_short_option_error_details(dropt_context* context, dropt_error err, char shortName,
                                           char const* optionArgument) {
  assert(shortName != DROPT_TEXT_LITERAL('\0'));
  // The array holds three characters, '-', the placeholder and the terminator, so
  // ARRAY_LENGTH(name) - 1 gives the 2 that make up the name. A local buffer is enough because
  // set_error_details copies it.
  char name[] = DROPT_TEXT_LITERAL("-?");
  name[1] = shortName;
  set_error_details(context, err, make_char_array(name, ARRAY_LENGTH(name) - 1), optionArgument);
}

dropt_error dropt_get_error(dropt_context const* context) {
  if (context == NULL) {
    DROPT_MISUSE("No dropt context specified.");
  }
  return context->errorCode;
}

// Hands out the context's own strings, which the caller must not free. They last until the next
// error is recorded, the error is cleared or the context is freed. Either may be NULL, and either
// out parameter may be NULL if it is not wanted.
void dropt_get_error_details(dropt_context const* context, char** optionName,
                             char** optionArgument) {
  if (context == NULL) {
    DROPT_MISUSE("No dropt context specified.");
  }
  if (optionName != NULL) {
    *optionName = context->errorOptionName;
  }
  if (optionArgument != NULL) {
    *optionArgument = context->errorOptionArgument;
  }
}

// Builds the message on first request and keeps it in the context, which owns it; callers must not
// free the result.
char const* dropt_get_error_message(dropt_context* context) {
  if (context == NULL) {
    DROPT_MISUSE("No dropt context specified.");
  }
  if (context->errorCode == dropt_error_none) {
    return DROPT_TEXT_LITERAL("");
  }
  if (context->errorMessage == NULL) {
    if (context->errorHandler != NULL) {
      // The string returned by the handler is later released with free, so a custom handler must
      // return memory from malloc or a compatible function, not a literal. NULL is allowed and
      // leads to the fallback text below.
      context->errorMessage =
          context->errorHandler(context->errorCode, context->errorOptionName,
                                context->errorOptionArgument, context->errorHandlerData);
    } else {
      context->errorMessage = dropt_default_error_handler(
          context->errorCode, context->errorOptionName, context->errorOptionArgument, NULL);
    }
  }
  // Nothing is cached on failure, so the next request tries again.
  return context->errorMessage != NULL ? context->errorMessage
                                       : DROPT_TEXT_LITERAL("Unknown error");
}

void dropt_clear_error(dropt_context* context) {
  if (context == NULL) {
    return;
  }
  context->errorCode = dropt_error_none;
  free(context->errorOptionName);
  context->errorOptionName = NULL;
  free(context->errorOptionArgument);
  context->errorOptionArgument = NULL;
  free(context->errorMessage);
  context->errorMessage = NULL;
}

char* dropt_default_error_handler(dropt_error error, char const* optionName,
                                  char const* optionArgument, void* handlerData) {
  (void)handlerData;
  // The name is missing only when no copy of it could be made.
  if (optionName == NULL) {
    optionName = DROPT_TEXT_LITERAL("(unknown)");
  }
  // Lets one format serve with and without a value: "Invalid value for option --size: abc" when
  // the argument is known, "Invalid value for option --size" when it is not.
  char const* separator =
      optionArgument != NULL ? DROPT_TEXT_LITERAL(": ") : DROPT_TEXT_LITERAL("");
  char const* value = optionArgument != NULL ? optionArgument : DROPT_TEXT_LITERAL("");
  switch (error) {
    case dropt_error_none:
      return NULL;
    case dropt_error_invalid_configuration:
      return dropt_strdup(DROPT_TEXT_LITERAL("Invalid option configuration"));
    case dropt_error_insufficient_memory:
      return dropt_strdup(DROPT_TEXT_LITERAL("Insufficient memory"));
    case dropt_error_invalid_option:
      return dropt_asprintf(DROPT_TEXT_LITERAL("Invalid option: %s"), optionName);
    case dropt_error_value_required:
      return dropt_asprintf(DROPT_TEXT_LITERAL("Value required after option %s"), optionName);
    case dropt_error_invalid_value:
      return dropt_asprintf(DROPT_TEXT_LITERAL("Invalid value for option %s%s%s"), optionName,
                            separator, value);
    case dropt_error_value_too_large:
      return dropt_asprintf(DROPT_TEXT_LITERAL("Value too large for option %s%s%s"), optionName,
                            separator, value);
    case dropt_error_value_too_small:
      return dropt_asprintf(DROPT_TEXT_LITERAL("Value too small for option %s%s%s"), optionName,
                            separator, value);
    case dropt_error_unknown:
    default:
      return dropt_asprintf(DROPT_TEXT_LITERAL("Unknown error handling option %s"), optionName);
  }
}

// Parsing.

static dropt_error set_option_value(dropt_context* context, dropt_option const* option,
                                    char const* optionArgument) {
  assert(option != NULL);
  // Checked when an option is used, not when the context is created, so a missing handler goes
  // unnoticed until that option appears among the arguments.
  if (option->handler == NULL) {
    DROPT_MISUSE("No option handler specified.");
  }
  return option->handler(context, option, optionArgument, option->dest);
}

// Settles which value the current option gets and calls its handler. Both parsers use it: for a
// long option, and for the last letter of a short group. A value already attached with "=" is
// passed on even if the option declares none, which leaves the handler to accept or refuse it.
static dropt_error parse_option_arg(dropt_context* context, parse_state* ps) {
  assert(ps != NULL);
  assert(ps->option != NULL);
  bool optionalValue = (ps->option->attr & dropt_attr_optional_value) != 0;
  bool consumeNextArg = false;
  if (ps->option->argDescription != NULL && ps->optionArgument == NULL) {
    // The next argument is taken on trial, whatever it looks like; it is consumed on success.
    if (ps->argsLeft > 0 && *ps->argNext != NULL) {
      ps->optionArgument = *ps->argNext;
      consumeNextArg = true;
    } else if (!optionalValue) {
      return dropt_error_value_required;
    }
  }
  dropt_error err = set_option_value(context, ps->option, ps->optionArgument);
  // An optional value taken from the next argument may not have been meant as one. In "--color
  // file", if the handler refuses "file", it is called again with NULL and "file" stays unread. A
  // value attached with "=" gets no second try, as it can't belong to anything else.
  if (err != dropt_error_none && optionalValue && consumeNextArg) {
    // Leave the refused argument to be parsed in its own right.
    ps->optionArgument = NULL;
    consumeNextArg = false;
    err = set_option_value(context, ps->option, NULL);
  }
  // Moving on after success alone means that a refused argument is still the next one in the
  // result of dropt_parse. ps->optionArgument keeps pointing at it for the error details, unless
  // the retry cleared it.
  if (err == dropt_error_none && consumeNextArg) {
    ps->argNext++;
    ps->argsLeft--;
  }
  return err;
}

// Returns whether parsing should go on. False covers an error, a halting option and the "--"
// terminator, so the caller must look at the error code to tell them apart.
static bool parse_long_option(dropt_context* context, parse_state* ps, char const* arg) {
  assert(arg != NULL);
  char const* longName = arg + 2;
  // A bare "--" ends the options without an error. dropt_parse has already stepped past it, so the
  // result points to the argument after it.
  if (*longName == DROPT_TEXT_LITERAL('\0')) {
    return false;
  }
  char const* longNameEnd = strchr(longName, DROPT_TEXT_LITERAL('='));
  // "--=x" has no name to look up, so the whole argument is reported as the invalid option.
  if (longNameEnd == longName) {
    set_error_details(context, dropt_error_invalid_option, make_char_array(arg, strlen(arg)), NULL);
    return false;
  }
  if (longNameEnd != NULL) {
    ps->optionArgument = longNameEnd + 1;
  } else {
    assert(ps->optionArgument == NULL);
    longNameEnd = longName + strlen(longName);
  }
  // Errors show the name with its dashes but without the value: for "--out=file" this covers the 5
  // characters "--out", while the lookup below uses the 3 of "out".
  char_array optionName = make_char_array(arg, static_cast<size_t>(longNameEnd - arg));

  ps->option = find_option_long(
      context, make_char_array(longName, static_cast<size_t>(longNameEnd - longName)));
  if (ps->option == NULL) {
    set_error_details(context, dropt_error_invalid_option, optionName, NULL);
    return false;
  }
  dropt_error err = parse_option_arg(context, ps);
  if (err != dropt_error_none) {
    set_error_details(context, err, optionName, ps->optionArgument);
    return false;
  }
  return (ps->option->attr & dropt_attr_halt) == 0;
}

// Reads an argument such as "-abc=5" as a group: a and b are handled without a value, and c, the
// last letter, gets "5". The result has the same meaning as in parse_long_option.
static bool parse_short_option(dropt_context* context, parse_state* ps, char const* arg) {
  assert(arg != NULL);
  char const* optionsStart = arg + 1;
  // Takes the first "=" as the end of the letters. For "-ofoo=bar" the group is "ofoo" with the
  // value "bar", unless concatenated arguments are allowed and o accepts "foo=bar" as its value.
  char const* optionsEnd = strchr(optionsStart, DROPT_TEXT_LITERAL('='));
  if (optionsEnd == optionsStart) {
    set_error_details(context, dropt_error_invalid_option, make_char_array(arg, strlen(arg)), NULL);
    return false;
  }
  if (optionsEnd != NULL) {
    ps->optionArgument = optionsEnd + 1;
  } else {
    assert(ps->optionArgument == NULL);
    optionsEnd = optionsStart + strlen(optionsStart);
  }

  dropt_error err = dropt_error_none;
  for (char const* p = optionsStart; p < optionsEnd; p++) {
    ps->option = find_option_short(context, *p);
    if (ps->option == NULL) {
      set_short_option_error_details(context, dropt_error_invalid_option, *p, NULL);
      return false;
    }
    bool takesValue = ps->option->argDescription != NULL;
    bool optionalValue = (ps->option->attr & dropt_attr_optional_value) != 0;

    // Just the last letter may use the attached value or reach for the next argument. In "-ab
    // file", a can't take "file", but b can.
    if (p + 1 == optionsEnd) {
      err = parse_option_arg(context, ps);
      if (err != dropt_error_none) {
        set_short_option_error_details(context, err, *p, ps->optionArgument);
        return false;
      }
    } else if (context->allowConcatenatedArgs && takesValue && p == optionsStart) {
      // The rest of the argument, "=" and all, is the value.
      char const* value = p + 1;
      err = set_option_value(context, ps->option, value);
      if (err == dropt_error_none) {
        return true;
      }
      if (!optionalValue) {
        set_short_option_error_details(context, err, *p, value);
        return false;
      }
      err = set_option_value(context, ps->option, NULL);
      if (err != dropt_error_none) {
        set_short_option_error_details(context, err, *p, value);
        return false;
      }
      // The option went without the refused value, so the rest are letters of a group again
      // rather than characters silently dropped.
    } else if (takesValue && !optionalValue) {
      // A required value can't be supplied here, as more letters follow. The handler is not
      // called, but letters earlier in the group have already taken effect.
      set_short_option_error_details(context, dropt_error_value_required, *p, NULL);
      return false;
    } else {
      err = set_option_value(context, ps->option, NULL);
      if (err != dropt_error_none) {
        set_short_option_error_details(context, err, *p, NULL);
        return false;
      }
    }

    // Halting in the middle of a group leaves its remaining letters unhandled. The whole argument
    // still counts as consumed, because dropt_parse moved past it beforehand.
    if ((ps->option->attr & dropt_attr_halt) != 0) {
      return false;
    }
  }
  assert(err == dropt_error_none);
  return true;
}

// Walks argv from its first element, so the caller passes it without the program name. Arguments
// go to the long or the short parser, which call the handlers as they go; options handled before
// an error keep their effect. The result points into argv at the first argument not consumed. An
// error is recorded in the context, and one left from an earlier call stays there until
// dropt_clear_error.
char** dropt_parse(dropt_context* context, int argc, char** argv) {
  if (argv == NULL) {
    return NULL;
  }
  if (context == NULL) {
    DROPT_MISUSE("No dropt context specified.");
  }
  // An argc of -1 asks for the length to be counted, which requires argv to end with a NULL
  // pointer.
  if (argc == -1) {
    argc = 0;
    while (argc < INT32_MAX && argv[argc] != NULL) {
      argc++;
    }
  }
  if (argc == 0) {
    return argv;
  }
  init_lookup_tables(context);

  parse_state ps;
  ps.option = NULL;
  ps.optionArgument = NULL;
  ps.argNext = argv;
  ps.argsLeft = argc;
  while (ps.argsLeft > 0) {
    ps.argsLeft--;
    char const* arg = *ps.argNext;
    // An operand ends the options; "-" alone is one.
    if (arg == NULL || arg[0] != DROPT_TEXT_LITERAL('-') || arg[1] == DROPT_TEXT_LITERAL('\0')) {
      break;
    }
    // Must move before the option is parsed: parse_option_arg looks for a value at argNext, which
    // would otherwise still be the option itself.
    ps.argNext++;
    bool goOn = arg[1] == DROPT_TEXT_LITERAL('-') ? parse_long_option(context, &ps, arg)
                                                  : parse_short_option(context, &ps, arg);
    if (!goOn) {
      break;
    }
    // A value must not carry over to the next option. Both parsers assert that it is NULL when
    // their argument has no "=".
    ps.option = NULL;
    ps.optionArgument = NULL;
  }
  return ps.argNext;
}

// Help.

void dropt_init_help_params(dropt_help_params* helpParams) {
  if (helpParams == NULL) {
    DROPT_MISUSE("No dropt help parameters specified.");
  }
  helpParams->indent = 2;
  helpParams->descriptionStartColumn = 6;
  helpParams->blankLinesBetweenOptions = true;
}

// Counts a negative result as nothing written; converted directly to size_t, it would become a
// huge column.
static size_t written_count(int n) { return n > 0 ? static_cast<size_t>(n) : 0; }

// Writes the names, the argument's description and then the option's description. The description
// must not be NULL, which dropt_get_help checks before calling.
static void write_option_help(dropt_string_stream* ss, dropt_option const* option,
                              dropt_help_params const* params) {
  bool hasLongName = option->longName != NULL && option->longName[0] != DROPT_TEXT_LITERAL('\0');
  bool hasShortName = option->shortName != DROPT_TEXT_LITERAL('\0');
  // The "*" width in a printf format takes an int, hence the conversion. Padding an empty string
  // to that width produces the indentation.
  int indent = static_cast<int>(params->indent);
  size_t column;

  if (hasLongName && hasShortName) {
    column =
        written_count(dropt_ssprintf(ss, DROPT_TEXT_LITERAL("%*s-%c, --%s"), indent,
                                     DROPT_TEXT_LITERAL(""), option->shortName, option->longName));
  } else if (hasLongName) {
    column = written_count(dropt_ssprintf(ss, DROPT_TEXT_LITERAL("%*s--%s"), indent,
                                          DROPT_TEXT_LITERAL(""), option->longName));
  } else if (hasShortName) {
    column = written_count(dropt_ssprintf(ss, DROPT_TEXT_LITERAL("%*s-%c"), indent,
                                          DROPT_TEXT_LITERAL(""), option->shortName));
  } else {
    // A heading: written as it is, at the start of its line.
    dropt_ssprintf(ss, DROPT_TEXT_LITERAL("%s\n"), option->description);
    return;
  }

  if (option->argDescription != NULL) {
    char const* format = (option->attr & dropt_attr_optional_value) != 0
                             ? DROPT_TEXT_LITERAL("[=%s]")
                             : DROPT_TEXT_LITERAL("=%s");
    column += written_count(dropt_ssprintf(ss, format, option->argDescription));
  }

  // Names that reach the description column push the description to a new line. With indent 2 and
  // start column 6, "  -h, --help" fills 12 columns and breaks the line, while "  -h" fills 4 and
  // is padded by 2. Past this point column is either below the start column or 0, so the
  // subtraction in the loop can't wrap.
  if (column >= params->descriptionStartColumn) {
    dropt_ssprintf(ss, DROPT_TEXT_LITERAL("\n"));
    column = 0;
  }

  char const* piece = option->description;
  // Writes the description line by line, so that text after a '\n' starts in the same column as
  // the first line. The precision limits the output to this piece, which has no terminator of its
  // own unless it is the last.
  for (;;) {
    char const* pieceEnd = strchr(piece, DROPT_TEXT_LITERAL('\n'));
    size_t pieceLen = pieceEnd != NULL ? static_cast<size_t>(pieceEnd - piece) : strlen(piece);
    dropt_ssprintf(ss, DROPT_TEXT_LITERAL("%*s%.*s\n"),
                   static_cast<int>(params->descriptionStartColumn - column),
                   DROPT_TEXT_LITERAL(""), static_cast<int>(pieceLen), piece);
    column = 0;
    if (pieceEnd == NULL) {
      break;
    }
    piece = pieceEnd + 1;
  }
}

// Returns a string that the caller must free, or NULL if the string stream can't be opened.
char* dropt_get_help(dropt_context const* context, dropt_help_params const* helpParams) {
  if (context == NULL) {
    DROPT_MISUSE("No dropt context specified.");
  }
  dropt_string_stream* ss = dropt_ssopen();
  if (ss == NULL) {
    return NULL;
  }
  dropt_help_params params;
  if (helpParams == NULL) {
    dropt_init_help_params(&params);
  } else {
    params = *helpParams;
  }

  for (dropt_option const* option = context->options; is_valid_option(option); option++) {
    // Entries left out here can still be used on the command line, as the lookups check neither
    // the description nor the hidden attribute.
    if (option->description == NULL || (option->attr & dropt_attr_hidden) != 0) {
      continue;
    }
    write_option_help(ss, option, &params);
    if (params.blankLinesBetweenOptions) {
      dropt_ssprintf(ss, DROPT_TEXT_LITERAL("\n"));
    }
  }
  return dropt_ssfinalize(ss);
}

void dropt_print_help(FILE* stream, dropt_context const* context,
                      dropt_help_params const* helpParams) {
  char* help = dropt_get_help(context, helpParams);
  // Writes nothing if the text could not be built, and the caller is not told.
  if (help != NULL) {
    fputs(help, stream);
    free(help);
  }
}
