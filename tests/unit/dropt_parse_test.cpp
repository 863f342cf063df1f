/*
 * Drives the parser with a table of argument vectors and checks where it stops, which handlers it
 * called with which values, and what error it recorded. The handlers append each call to a global
 * log before deciding whether to accept, so refused attempts and retries show up too. The main
 * test gives each row its own context and clears the log before parsing. Two further tests use the
 * library's own handlers to check that values are not copied, and the result for a NULL vector.
 */
#include <ctype.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "dropt.h"

namespace {

// Every handler call is logged as "name" (no value) or "name=value", the name being the long
// name or else the letter.
std::vector<std::string> g_calls;

// Called first in every handler, so the log also holds the calls that end in a refusal.
void log_call(dropt_option const* option, char const* value) {
  // "-a" and "--alpha" both log "alpha"; only an entry without a long name, such as c, logs its
  // letter.
  std::string name =
      option->longName != NULL ? option->longName : std::string(1, option->shortName);
  // An empty value gives "output=" and no value gives "output", so the two stay distinct.
  g_calls.push_back(value != NULL ? name + "=" + value : name);
}

// A switch: accepts no value and refuses any value.
dropt_error handle_flag(dropt_context*, dropt_option const* option, char const* value, void*) {
  log_call(option, value);
  return value == NULL ? dropt_error_none : dropt_error_invalid_value;
}

// Requires a value and refuses "bad".
dropt_error handle_value(dropt_context*, dropt_option const* option, char const* value, void*) {
  log_call(option, value);
  // The rows with a missing value expect no call to this handler: the parser sees that a value is
  // due and reports dropt_error_value_required itself.
  if (value == NULL) {
    return dropt_error_value_required;
  }
  return strcmp(value, "bad") == 0 ? dropt_error_invalid_value : dropt_error_none;
}

// Accepts no value or a number made of digits.
dropt_error handle_level(dropt_context*, dropt_option const* option, char const* value, void*) {
  log_call(option, value);
  if (value == NULL) {
    return dropt_error_none;
  }
  // The loop below would accept an empty string, as it has no character to reject.
  if (*value == '\0') {
    return dropt_error_invalid_value;
  }
  for (char const* p = value; *p != '\0'; p++) {
    // isdigit is undefined for negative values other than EOF, which a plain char can hold.
    if (!isdigit(static_cast<unsigned char>(*p))) {
      return dropt_error_invalid_value;
    }
  }
  return dropt_error_none;
}

// Refuses everything, with or without a value.
dropt_error handle_refuse(dropt_context*, dropt_option const* option, char const* value, void*) {
  // The parser tries an optional value first and then calls again without one. Refusing both
  // leaves two log entries, which is how the rows show that the retry took place.
  log_call(option, value);
  return dropt_error_invalid_value;
}

// The "file"-like text in the fourth field marks an option that takes a value, and
// dropt_attr_optional_value lets it be left out. "refuse" has neither, so its handler runs without
// a value. The long name "-x" exists so that "---x" can match something. Destinations are NULL
// because the handlers only log.
dropt_option const kOptions[] = {
    {'a', "alpha", NULL, NULL, handle_flag, NULL, 0, 0},
    {'b', "beta", NULL, NULL, handle_flag, NULL, 0, 0},
    {'c', NULL, NULL, NULL, handle_flag, NULL, 0, 0},
    {'o', "output", NULL, "file", handle_value, NULL, 0, 0},
    {'l', "level", NULL, "n", handle_level, NULL, dropt_attr_optional_value, 0},
    {'h', "help", NULL, NULL, handle_flag, NULL, dropt_attr_halt, 0},
    {'H', "halt-with", NULL, "x", handle_value, NULL, dropt_attr_halt, 0},
    {'r', "refuse", NULL, NULL, handle_refuse, NULL, 0, 0},
    {'R', "refuse-value", NULL, "v", handle_refuse, NULL, dropt_attr_optional_value, 0},
    {0, "-x", NULL, NULL, handle_flag, NULL, 0, 0},
    {0, NULL, NULL, NULL, NULL, NULL, 0, 0},
};

// Means "read up to the NULL entry". Other negative counts do not: the row with -2 expects nothing
// to be parsed.
int const kAll = -1;

// One row: the input, the parser setting and everything the parse must leave behind.
struct ParseCase {
  char const* name;
  // May hold NULL entries, which reach the parser as NULL and end the parse even within the count.
  std::vector<char const*> args;
  // Allows a value right after the first letter, as in "-ofile". If an optional value is refused
  // there, the rest is read as letters: "-lab" calls level with "ab", then level without a value,
  // then alpha and beta.
  bool concatenated;
  // An option that fails is still passed over: "--foo=bar" gives 1. A refused next argument is
  // not, so "--output bad g" also gives 1 and points at "bad". An operand is where parsing stops,
  // a lone dash included, while "--" is skipped.
  size_t rest;  // index of the returned position
  // In call order, with refusals. For "--level word -a" the log is "level=word", then "level";
  // "word" is left as an operand, so alpha never runs. For "--level -a" the refused "-a" is parsed
  // next as an option.
  std::vector<std::string> calls;
  dropt_error error;
  char const* errorName;      // NULL: none recorded
  // After a refused retry this depends on where the value came from: NULL for "--refuse-value v",
  // but "ab" for "-Rab".
  char const* errorArgument;  // NULL: none recorded
  // Independent of the number of args: 1 with two arguments shows that nothing beyond the count is
  // read, even as a value.
  int argc;
};

// clang-format off
ParseCase const kCases[] = {
    // Long options.
    {"long switch", {"--alpha"}, false, 1, {"alpha"}, dropt_error_none, NULL, NULL, kAll},
    {"long switch given a value", {"--alpha=x"}, false, 1, {"alpha=x"},
     dropt_error_invalid_value, "--alpha", "x", kAll},
    {"value after =", {"--output=f", "g"}, false, 1, {"output=f"}, dropt_error_none, NULL, NULL,
     kAll},
    {"empty value after =", {"--output="}, false, 1, {"output="}, dropt_error_none, NULL, NULL,
     kAll},
    {"later = belong to the value", {"--output=a=b"}, false, 1, {"output=a=b"}, dropt_error_none,
     NULL, NULL, kAll},
    {"value in the next argument", {"--output", "f", "g"}, false, 2, {"output=f"},
     dropt_error_none, NULL, NULL, kAll},
    {"next argument taken whatever it is", {"--output", "-a"}, false, 2, {"output=-a"},
     dropt_error_none, NULL, NULL, kAll},
    {"end marker taken as a value", {"--output", "--", "-a"}, false, 3, {"output=--", "alpha"},
     dropt_error_none, NULL, NULL, kAll},
    {"missing value", {"--output"}, false, 1, {}, dropt_error_value_required, "--output", NULL,
     kAll},
    {"refused next argument", {"--output", "bad", "g"}, false, 1, {"output=bad"},
     dropt_error_invalid_value, "--output", "bad", kAll},
    {"refused value after =", {"--output=bad", "g"}, false, 1, {"output=bad"},
     dropt_error_invalid_value, "--output", "bad", kAll},
    {"unknown long name", {"--foo=bar", "-a"}, false, 1, {}, dropt_error_invalid_option, "--foo",
     NULL, kAll},
    {"beginning of a name", {"--alp"}, false, 1, {}, dropt_error_invalid_option, "--alp", NULL,
     kAll},
    {"name with more after it", {"--alphax"}, false, 1, {}, dropt_error_invalid_option,
     "--alphax", NULL, kAll},
    {"= right after the dashes", {"--=x"}, false, 1, {}, dropt_error_invalid_option, "--=x", NULL,
     kAll},
    {"three dashes", {"---x"}, false, 1, {"-x"}, dropt_error_none, NULL, NULL, kAll},
    {"halting long option", {"--help", "-a"}, false, 1, {"help"}, dropt_error_none, NULL, NULL,
     kAll},
    {"halting option with its value", {"--halt-with", "v", "-a"}, false, 2, {"halt-with=v"},
     dropt_error_none, NULL, NULL, kAll},

    // Optional values.
    {"optional value in the next argument", {"--level", "3", "-a"}, false, 3, {"level=3", "alpha"},
     dropt_error_none, NULL, NULL, kAll},
    {"refused trial value becomes an operand", {"--level", "word", "-a"}, false, 1,
     {"level=word", "level"}, dropt_error_none, NULL, NULL, kAll},
    {"refused trial value parsed as an option", {"--level", "-a"}, false, 2,
     {"level=-a", "level", "alpha"}, dropt_error_none, NULL, NULL, kAll},
    {"optional value absent", {"--level"}, false, 1, {"level"}, dropt_error_none, NULL, NULL,
     kAll},
    {"optional value after = is not retried", {"--level=x"}, false, 1, {"level=x"},
     dropt_error_invalid_value, "--level", "x", kAll},
    {"retry without value refused too", {"--refuse-value", "v", "w"}, false, 1,
     {"refuse-value=v", "refuse-value"}, dropt_error_invalid_value, "--refuse-value", NULL, kAll},

    // End of options and operands.
    {"end marker", {"--", "--alpha"}, false, 1, {}, dropt_error_none, NULL, NULL, kAll},
    {"operand", {"-a", "file", "-b"}, false, 1, {"alpha"}, dropt_error_none, NULL, NULL, kAll},
    {"lone dash", {"-", "-a"}, false, 0, {}, dropt_error_none, NULL, NULL, kAll},
    {"all processed", {"-a", "-b"}, false, 2, {"alpha", "beta"}, dropt_error_none, NULL, NULL, kAll},

    // Short options and groups.
    {"group of switches", {"-abc"}, false, 1, {"alpha", "beta", "c"}, dropt_error_none, NULL, NULL,
     kAll},
    {"unknown letter in a group", {"-axb"}, false, 1, {"alpha"}, dropt_error_invalid_option, "-x",
     NULL, kAll},
    {"= right after the dash", {"-=x"}, false, 1, {}, dropt_error_invalid_option, "-=x", NULL,
     kAll},
    {"letter with value after =", {"-o=file"}, false, 1, {"output=file"}, dropt_error_none, NULL,
     NULL, kAll},
    {"letter with value after =, concatenated", {"-o=file"}, true, 1, {"output=file"},
     dropt_error_none, NULL, NULL, kAll},
    {"group with value after =", {"-ao=1"}, false, 1, {"alpha", "output=1"}, dropt_error_none,
     NULL, NULL, kAll},
    {"switch at the end of a group given a value", {"-ab=1"}, false, 1, {"alpha", "beta=1"},
     dropt_error_invalid_value, "-b", "1", kAll},
    {"letter with the next argument", {"-o", "file", "x"}, false, 2, {"output=file"},
     dropt_error_none, NULL, NULL, kAll},
    {"group with the next argument", {"-ao", "file"}, false, 2, {"alpha", "output=file"},
     dropt_error_none, NULL, NULL, kAll},
    {"letter missing its value", {"-o"}, false, 1, {}, dropt_error_value_required, "-o", NULL,
     kAll},
    {"letter taking the next option", {"-o", "-a"}, false, 2, {"output=-a"}, dropt_error_none,
     NULL, NULL, kAll},
    {"refused next argument of a letter", {"-o", "bad"}, false, 1, {"output=bad"},
     dropt_error_invalid_value, "-o", "bad", kAll},
    {"value letter inside a group", {"-oa", "x"}, false, 1, {}, dropt_error_value_required, "-o",
     NULL, kAll},
    {"optional value letter inside a group", {"-la", "3"}, false, 1, {"level", "alpha"},
     dropt_error_none, NULL, NULL, kAll},
    {"refusing letter inside a group", {"-rb"}, false, 1, {"refuse"}, dropt_error_invalid_value,
     "-r", NULL, kAll},
    {"halting letter", {"-h", "-a"}, false, 1, {"help"}, dropt_error_none, NULL, NULL, kAll},
    {"halting letter in a group", {"-hb", "-a"}, false, 1, {"help"}, dropt_error_none, NULL, NULL,
     kAll},
    {"letters before a halting one", {"-ah", "-b"}, false, 1, {"alpha", "help"}, dropt_error_none,
     NULL, NULL, kAll},

    // Concatenated values.
    {"concatenated value not allowed", {"-ofile"}, false, 1, {}, dropt_error_value_required, "-o",
     NULL, kAll},
    {"concatenated value", {"-ofile", "x"}, true, 1, {"output=file"}, dropt_error_none, NULL, NULL,
     kAll},
    {"concatenated value with =", {"-ofile=x"}, true, 1, {"output=file=x"}, dropt_error_none,
     NULL, NULL, kAll},
    {"concatenated value only for the first letter", {"-aofile"}, true, 1, {"alpha"},
     dropt_error_value_required, "-o", NULL, kAll},
    {"refused concatenated value", {"-obad"}, true, 1, {"output=bad"}, dropt_error_invalid_value,
     "-o", "bad", kAll},
    {"halt not consulted after a concatenated value", {"-Hv", "-a"}, true, 2,
     {"halt-with=v", "alpha"}, dropt_error_none, NULL, NULL, kAll},
    {"concatenated optional value", {"-l42"}, true, 1, {"level=42"}, dropt_error_none, NULL, NULL,
     kAll},
    {"refused concatenated optional value: the rest are letters", {"-lab", "-c"}, true, 2,
     {"level=ab", "level", "alpha", "beta", "c"}, dropt_error_none, NULL, NULL, kAll},
    {"refused concatenated optional value: unknown letter", {"-lxa"}, true, 1,
     {"level=xa", "level"}, dropt_error_invalid_option, "-x", NULL, kAll},
    {"concatenated retry refused too", {"-Rab"}, true, 1, {"refuse-value=ab", "refuse-value"},
     dropt_error_invalid_value, "-R", "ab", kAll},
    {"switch followed by letters, concatenation allowed", {"-ab"}, true, 1, {"alpha", "beta"},
     dropt_error_none, NULL, NULL, kAll},

    // Argument counts.
    {"count smaller than the vector", {"-a", "-b"}, false, 1, {"alpha"}, dropt_error_none, NULL,
     NULL, 1},
    {"no value beyond the count", {"--output", "f"}, false, 1, {}, dropt_error_value_required,
     "--output", NULL, 1},
    {"NULL entry within the count", {"-a", NULL, "-b"}, false, 1, {"alpha"}, dropt_error_none,
     NULL, NULL, 3},
    {"NULL entry where a value is due", {"-o", NULL, "x"}, false, 1, {}, dropt_error_value_required,
     "-o", NULL, 3},
    {"count of zero", {"-a"}, false, 0, {}, dropt_error_none, NULL, NULL, 0},
    {"negative count", {"-a"}, false, 0, {}, dropt_error_none, NULL, NULL, -2},
};
// clang-format on

TEST(ParseTest, Cases) {
  for (ParseCase const& c : kCases) {
    // A new context for each row, so neither an error nor the concatenation setting carries over.
    dropt_context* context = dropt_new_context(kOptions);
    ASSERT_NE(context, nullptr);
    dropt_allow_concatenated_arguments(context, c.concatenated);

    // Separate copies, so that a handler or the parser cannot rely on literals.
    std::vector<std::string> storage;
    for (char const* a : c.args) {
      // The empty string is only a placeholder that keeps the indexes of storage and args in step;
      // the vector below still gets NULL.
      storage.push_back(a != NULL ? a : "");
    }
    std::vector<char*> argv;
    // A second loop, because push_back can move the strings and would leave pointers taken earlier
    // dangling.
    for (size_t i = 0; i < c.args.size(); i++) {
      argv.push_back(c.args[i] != NULL ? &storage[i][0] : NULL);
    }
    // Needed for rows that use kAll, which have no other end.
    argv.push_back(NULL);

    // The log is global and would otherwise still hold the calls of the previous row.
    g_calls.clear();
    // The parser records its errors and prints nothing.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    char** rest = dropt_parse(context, c.argc, argv.data());
    // Fetched while output is still captured, so building the message must be silent as well.
    char const* message = dropt_get_error_message(context);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    // The message must be empty exactly when no error is expected.
    EXPECT_EQ(message[0] == '\0', c.error == dropt_error_none) << c.name;
    // The result points into the caller's own vector. When everything is processed it is the
    // position of the closing NULL.
    EXPECT_EQ(rest, argv.data() + c.rest) << c.name;
    EXPECT_EQ(g_calls, c.calls) << c.name;
    EXPECT_EQ(dropt_get_error(context), c.error) << c.name;
    char* errorName = NULL;
    char* errorArgument = NULL;
    dropt_get_error_details(context, &errorName, &errorArgument);
    // EXPECT_STREQ treats NULL as equal only to NULL, so rows without a recorded name or argument
    // need no branch.
    EXPECT_STREQ(errorName, c.errorName) << c.name;
    EXPECT_STREQ(errorArgument, c.errorArgument) << c.name;
    dropt_free_context(context);
  }
}

// The values handed to handlers point into the argument vector.
TEST(ParseTest, ValuesPointIntoTheArguments) {
  char const* output = NULL;
  char const* config = NULL;
  int number = 0;
  dropt_option const options[] = {
      {'o', "output", NULL, "file", dropt_handle_string, &output, 0, 0},
      {0, "config", NULL, "file", dropt_handle_string, &config, 0, 0},
      {'n', "number", NULL, "n", dropt_handle_int, &number, 0, 0},
      {0, NULL, NULL, NULL, NULL, NULL, 0, 0},
  };
  dropt_context* context = dropt_new_context(options);
  ASSERT_NE(context, nullptr);
  // Separate writable arrays, so each expected address is unambiguous and a change to an argument
  // would show.
  char a0[] = "--config=app.json";
  char a1[] = "-o";
  char a2[] = "out.txt";
  char a3[] = "--number=-12";
  char a4[] = "rest";
  char* argv[] = {a0, a1, a2, a3, a4, NULL};
  // Stops at "rest", the first argument that is neither an option nor a value.
  EXPECT_EQ(dropt_parse(context, -1, argv), argv + 4);
  // "--config=" is 9 characters long, so the value starts at a0 + 9, inside the argument itself.
  EXPECT_EQ(config, a0 + 9);
  EXPECT_EQ(output, a2);
  // After = the leading dash is part of the value and does not start an option.
  EXPECT_EQ(number, -12);
  EXPECT_STREQ(a0, "--config=app.json");  // arguments are not modified
  EXPECT_EQ(dropt_get_error(context), dropt_error_none);

  // A second parse with the same context uses the tables already built.
  char b0[] = "-n";
  char b1[] = "7";
  char* argv2[] = {b0, b1, NULL};
  // Both arguments are used up, so the result is the closing NULL entry; the count of 2 does not
  // include it.
  EXPECT_EQ(dropt_parse(context, 2, argv2), argv2 + 2);
  // Replaces the -12 of the first parse.
  EXPECT_EQ(number, 7);
  dropt_free_context(context);
}

// Without a vector the result is NULL, even when the context is NULL too; the process does not end
// as it does in the getters of the error tests.
TEST(ParseTest, NullVector) {
  EXPECT_EQ(dropt_parse(NULL, -1, NULL), nullptr);
  dropt_context* context = dropt_new_context(kOptions);
  ASSERT_NE(context, nullptr);
  // A positive count does not make the parser read a NULL vector.
  EXPECT_EQ(dropt_parse(context, 5, NULL), nullptr);
  dropt_free_context(context);
}

}  // namespace
