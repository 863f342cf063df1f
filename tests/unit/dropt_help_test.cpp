/*
 * Compares generated help text character by character. A helper builds a context for a table,
 * fetches the text and releases both, and the layout test runs it over small tables under several
 * parameter sets. A fuller table with real handlers is then rendered twice, as a string and
 * through a stream, and both must match. The remaining tests pin the default parameters and the
 * process exit on NULL arguments.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "dropt.h"

namespace {

// Gives the built entries a handler; no test here parses anything, so it does not run.
dropt_error handle_nothing(dropt_context*, dropt_option const*, char const*, void*) {
  return dropt_error_none;
}

dropt_option const kEnd = {0, NULL, NULL, NULL, NULL, NULL, 0, 0};

// Takes the table by value because the end entry is appended to it. Cases list only their own
// options, and an empty list becomes a table with the end entry alone.
std::string help_of(std::vector<dropt_option> options, dropt_help_params const* params) {
  options.push_back(kEnd);
  dropt_context* context = dropt_new_context(options.data());
  EXPECT_NE(context, nullptr);
  // The ASSERT macros need a function that returns void, so a NULL context is reported by EXPECT
  // and then handled by hand.
  if (context == NULL) {
    return "";
  }
  char* help = dropt_get_help(context, params);
  // The context goes before the text is read: the help string is a separate allocation that the
  // caller frees.
  dropt_free_context(context);
  EXPECT_NE(help, nullptr);
  // A std::string must not be built from NULL; the placeholder lets the comparison fail normally.
  std::string text = help != NULL ? help : "(null)";
  free(help);
  return text;
}

// The defaults suit a switch without a value. With neither a letter nor a long name the
// description becomes a heading, and with a NULL description the entry is not listed.
dropt_option entry(char shortName, char const* longName, char const* description,
                   char const* argDescription = NULL, uint32_t attr = 0) {
  return dropt_option{shortName,      longName, description, argDescription,
                      handle_nothing, NULL,     attr,        0};
}

TEST(HelpTest, DefaultParams) {
  // Starts from values that differ from all the defaults, so a field left unwritten shows.
  dropt_help_params params = {99, 99, false};
  dropt_init_help_params(&params);
  EXPECT_EQ(params.indent, 2u);
  EXPECT_EQ(params.descriptionStartColumn, 6u);
  EXPECT_TRUE(params.blankLinesBetweenOptions);
}

// The description stays on the name's line only if at least one space fits before its column. At
// column 6, "  --x" is 5 wide and gets one space, while "  --xy" is 6 wide and pushes the
// description to the next line.
TEST(HelpTest, Layout) {
  struct Case {
    char const* name;
    std::vector<dropt_option> options;
    dropt_help_params params;
    char const* expected;
  };
  dropt_help_params const defaults = {2, 6, true};
  // At column 20, "  -o, --output=file" is 19 wide and still fits; the form with an optional
  // value, "[=file]", is 21 wide and breaks.
  dropt_help_params const wide = {2, 20, true};
  // No name can end before column 0, so the line always breaks, and the description lines get no
  // indentation.
  dropt_help_params const column0 = {2, 0, true};
  dropt_help_params const compact = {2, 6, false};
  // Here "    -y" is 6 wide, so four spaces lead up to column 10.
  dropt_help_params const indent4 = {4, 10, false};
  // clang-format off
  Case const cases[] = {
      {"both names", {entry('h', "help", "Shows help.")}, defaults,
       "  -h, --help\n      Shows help.\n\n"},
      {"both names, wide column", {entry('h', "help", "Shows help.")}, wide,
       "  -h, --help        Shows help.\n\n"},
      {"letter alone follows on the same line", {entry('x', NULL, "Letter.")}, defaults,
       "  -x  Letter.\n\n"},
      {"one-character long name", {entry(0, "x", "Long.")}, defaults, "  --x Long.\n\n"},
      {"long name reaching the column", {entry(0, "xy", "Long.")}, defaults,
       "  --xy\n      Long.\n\n"},
      {"letter with value", {entry('D', NULL, "Defines a property.", "name=value")}, defaults,
       "  -D=name=value\n      Defines a property.\n\n"},
      {"optional value", {entry('o', "output", "Output.", "file", dropt_attr_optional_value)},
       wide, "  -o, --output[=file]\n                    Output.\n\n"},
      {"required value", {entry('o', "output", "Output.", "file")}, wide,
       "  -o, --output=file Output.\n\n"},
      {"lines of a description", {entry('a', "all", "One\nTwo\n\nFour")}, defaults,
       "  -a, --all\n      One\n      Two\n      \n      Four\n\n"},
      {"description ending in a line break", {entry('x', NULL, "One\n")}, defaults,
       "  -x  One\n      \n\n"},
      {"empty description after short names", {entry('x', NULL, "")}, defaults, "  -x  \n\n"},
      {"empty description after long names", {entry(0, "long", "")}, defaults,
       "  --long\n      \n\n"},
      {"heading", {entry(0, NULL, "Options:\n  more"), entry('x', NULL, "X.")}, defaults,
       "Options:\n  more\n\n  -x  X.\n\n"},
      {"empty long name shows the letter", {entry('e', "", "E.")}, defaults, "  -e  E.\n\n"},
      {"empty long name without letter is a heading", {entry(0, "", "Heading")}, defaults,
       "Heading\n\n"},
      {"column 0", {entry('x', NULL, "One\nTwo")}, column0, "  -x\nOne\nTwo\n\n"},
      {"indent", {entry('x', "ex", "X."), entry('y', NULL, "Y.")}, indent4,
       "    -x, --ex\n          X.\n    -y    Y.\n"},
      {"no blank lines",
       {entry('a', NULL, "A."), entry(0, NULL, "Heading"), entry('b', NULL, "B.")}, compact,
       "  -a  A.\nHeading\n  -b  B.\n"},
      {"unlisted entries leave nothing",
       {entry('a', "all", NULL), entry('s', "secret", "Hidden.", NULL, dropt_attr_hidden),
        entry('b', NULL, "B."), entry(0, NULL, NULL, "v")},
       defaults, "  -b  B.\n\n"},
      {"nothing listed", {entry('a', "all", NULL)}, defaults, ""},
      {"empty table", {}, defaults, ""},
  };
  // clang-format on
  for (Case const& c : cases) {
    // One side is a std::string, so the texts are compared and not the addresses.
    EXPECT_EQ(help_of(c.options, &c.params), c.expected) << c.name;
  }
}

// A table of every kind of entry, with real handlers and destinations, through both ways out.
TEST(HelpTest, OptionList) {
  char const* output = NULL;
  bool help = false;
  bool force = false;
  bool quiet = false;
  char const* level = NULL;
  int jobs = 0;
  bool trace = false;
  // Seven options, of which "?" and "trace" are hidden, leaving five in the text. "force" takes an
  // optional value but has no value description, so it is shown without brackets.
  dropt_option const options[] = {
      {'o', "output", "Writes the listing to a file.", "file", dropt_handle_string, &output, 0, 0},
      {'?', NULL, NULL, NULL, dropt_handle_bool, &help, dropt_attr_halt | dropt_attr_hidden, 0},
      {0, "force", "Overwrites what is there.", NULL, dropt_handle_bool, &force,
       dropt_attr_optional_value, 0},
      {'q', "quiet", "Prints nothing.", NULL, dropt_handle_bool, &quiet, dropt_attr_halt, 0},
      {0, "level", "Sets the level.", "3", dropt_handle_string, &level, dropt_attr_optional_value,
       0},
      {'j', NULL, "Runs this many jobs.", "4", dropt_handle_int, &jobs, 0, 0},
      {0, "trace", "Traces every step.", NULL, dropt_handle_bool, &trace, dropt_attr_hidden, 0},
      {0, NULL, NULL, NULL, NULL, NULL, 0, 0},
  };
  // Follows the defaults of indent 2 and column 6. Even "  -j=4" is exactly 6 wide, so every
  // description moves to its own line.
  char const* const expected =
      "  -o, --output=file\n"
      "      Writes the listing to a file.\n"
      "\n"
      "  --force\n"
      "      Overwrites what is there.\n"
      "\n"
      "  -q, --quiet\n"
      "      Prints nothing.\n"
      "\n"
      "  --level[=3]\n"
      "      Sets the level.\n"
      "\n"
      "  -j=4\n"
      "      Runs this many jobs.\n"
      "\n";

  dropt_context* context = dropt_new_context(options);
  ASSERT_NE(context, nullptr);
  // Hidden entries count, the end entry does not.
  EXPECT_EQ(context->numOptions, 7u);
  // NULL parameters stand for the defaults.
  char* text = dropt_get_help(context, NULL);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, expected);
  free(text);

  // The same text through a stream, written unchanged.
  FILE* stream = tmpfile();
  ASSERT_NE(stream, nullptr);
  dropt_print_help(stream, context, NULL);
  // Must be larger than the text, or the read would be cut short and the comparison would fail.
  std::string printed(4096, '\0');
  // A stream that was written to must be repositioned before it is read.
  rewind(stream);
  // fread returns the bytes it got, and the resize cuts off the unused zeros.
  printed.resize(fread(&printed[0], 1, printed.size(), stream));
  fclose(stream);
  EXPECT_EQ(printed, expected);
  dropt_free_context(context);
}

// NULL parameters are an error only for the function that has to fill them; dropt_get_help accepts
// them but not a NULL context.
TEST(HelpDeathTest, Misuse) {
  EXPECT_DEATH(dropt_init_help_params(NULL),
               "^dropt: No dropt help parameters specified\\. \\(dropt\\.cpp: [0-9]+\\)\n");
  EXPECT_DEATH(dropt_get_help(NULL, NULL),
               "^dropt: No dropt context specified\\. \\(dropt\\.cpp: [0-9]+\\)\n");
}

}  // namespace
