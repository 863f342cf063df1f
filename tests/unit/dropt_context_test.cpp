/*
 * Checks the parser's context from its creation to its misuse: how an option table is counted,
 * which arguments reach which entry, what the setters change and which errors end the process. The
 * lookup tests share a table whose entries all use one recording handler, so the numbers in the
 * vector tell which entries a parse reached. The context's fields are read directly to see when
 * its two sorted tables exist: they are null after creation, filled by a parse that looks names
 * up, and dropped when the comparison changes. The death tests run their statement in a child
 * process and match what it prints on standard error.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "dropt.h"

namespace {

// Records which entry a parse reached: the entry's extraData.
dropt_error record_entry(dropt_context*, dropt_option const* option, char const*, void* dest) {
  // The table's dest pointer arrives here untyped, so each entry that uses this handler must have
  // such a vector as its dest.
  static_cast<std::vector<uintptr_t>*>(dest)->push_back(option->extraData);
  return dropt_error_none;
}

struct ParseResult {
  dropt_error error;
  std::string errorName;
  std::vector<uintptr_t> entries;
};

// Parses one argument against the options, whose dest must be `entries` of the result.
ParseResult parse_one(dropt_context* context, std::vector<uintptr_t>* entries, char const* arg) {
  // The context and the vector serve many arguments in turn; an entry or error left from the last
  // one would be taken for this one's result.
  entries->clear();
  dropt_clear_error(context);
  char* argv[] = {const_cast<char*>(arg), NULL};
  dropt_parse(context, -1, argv);
  char* name = NULL;
  dropt_get_error_details(context, &name, NULL);
  return ParseResult{dropt_get_error(context), name != NULL ? name : "", *entries};
}

TEST(ContextTest, CountsEntriesUpToTheTerminator) {
  int unused = 0;
  dropt_option const options[] = {
      {'a', "alpha", "First.", NULL, dropt_handle_bool, &unused, 0, 0},
      // A heading has only a description and does not end the table.
      {0, NULL, "Heading", NULL, NULL, NULL, 0, 0},
      {0, NULL, NULL, NULL, NULL, NULL, 0, 7},
      {'b', NULL, NULL, NULL, dropt_handle_bool, &unused, 0, 0},
      {0, NULL, NULL, NULL, NULL, NULL, 0, 0},
      {'c', "after", NULL, NULL, dropt_handle_bool, &unused, 0, 0},
  };
  dropt_context* context = dropt_new_context(options);
  ASSERT_NE(context, nullptr);
  // Entries 'a', the heading, the one with nothing but extraData 7 and 'b' make 4. One nonzero
  // field is enough to keep an entry from ending the table, and 'c' lies behind the entry that
  // does end it.
  EXPECT_EQ(context->numOptions, 4u);
  EXPECT_EQ(dropt_get_options(context), options);
  // Creation only counts and checks the entries; sorting waits for a parse.
  EXPECT_EQ(context->sortedByLong, nullptr);
  EXPECT_EQ(context->sortedByShort, nullptr);
  EXPECT_FALSE(context->allowConcatenatedArgs);
  EXPECT_EQ(context->errorHandler, nullptr);
  EXPECT_EQ(context->errorCode, dropt_error_none);
  EXPECT_EQ(context->ncmpstr, &strncmp);
  dropt_free_context(context);

  // Freeing a null context is allowed, which TearDown of the fixture below relies on when SetUp
  // fails.
  dropt_free_context(NULL);
}

TEST(ContextTest, EmptyTable) {
  dropt_option const options[] = {{0, NULL, NULL, NULL, NULL, NULL, 0, 0}};
  dropt_context* context = dropt_new_context(options);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->numOptions, 0u);

  char arg[] = "-x";
  char* argv[] = {arg, NULL};
  // The refused argument counts as consumed, so the result points at the terminating NULL.
  EXPECT_EQ(dropt_parse(context, -1, argv), argv + 1);
  // With no entries there is nothing to sort, so the tables stay null even though an argument was
  // parsed.
  EXPECT_EQ(context->sortedByLong, nullptr);
  EXPECT_EQ(context->sortedByShort, nullptr);
  EXPECT_EQ(dropt_get_error(context), dropt_error_invalid_option);
  EXPECT_STREQ(dropt_get_error_message(context), "Invalid option: -x");
  dropt_free_context(context);
}

// Gives each test a new context over the same seven entries. The extraData numbers start at 1,
// which leaves 0 free to mean "not found" in the case lists. The context keeps the pointer to the
// table, as dropt_get_options shows, so options_ has to live as long as context_.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = dropt_new_context(options_);
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override { dropt_free_context(context_); }

  std::vector<uintptr_t> entries_;
  // The names are chosen to collide: "he" begins "help", while 'h' and 'H' differ only in case, as
  // do "help" and the start of "HELP-ME".
  dropt_option const options_[8] = {
      {'h', "help", NULL, NULL, record_entry, &entries_, 0, 1},
      {'v', "verbose", NULL, NULL, record_entry, &entries_, 0, 2},
      {'e', "", NULL, NULL, record_entry, &entries_, 0, 3},
      {0, "he", NULL, NULL, record_entry, &entries_, 0, 4},
      {'H', "HELP-ME", NULL, NULL, record_entry, &entries_, 0, 5},
      {0, "zeta", NULL, NULL, record_entry, &entries_, 0, 6},
      {'a', NULL, NULL, NULL, record_entry, &entries_, 0, 7},
      {0, NULL, NULL, NULL, NULL, NULL, 0, 0},
  };
  dropt_context* context_ = NULL;
};

// A name must match over its full length in both directions: "--hel" is too short for "help" and
// "--helpx" too long, while "--he" reaches entry 4 and not the longer "help". Only a '=' may
// follow, as in "--zeta=1".
TEST_F(LookupTest, WholeNamesOnly) {
  struct Case {
    char const* name;
    char const* arg;
    uintptr_t entry;  // 0: not found
  };
  // clang-format off
  Case const cases[] = {
      {"long name", "--help", 1},
      {"short name", "-h", 1},
      {"name that begins another", "--he", 4},
      {"beginning of a name", "--hel", 0},
      {"name with more after it", "--helpx", 0},
      {"last in order", "--zeta", 6},
      {"beyond the last", "--zz", 0},
      {"before the first", "--a", 0},
      {"letter only entry", "-a", 7},
      {"other case, long", "--HELP", 0},
      {"other case, short", "-V", 0},
      {"upper-case letter", "-H", 5},
      {"upper-case name", "--HELP-ME", 5},
      {"value after the name", "--zeta=1", 6},
  };
  // clang-format on
  for (Case const& c : cases) {
    ParseResult r = parse_one(context_, &entries_, c.arg);
    if (c.entry == 0) {
      EXPECT_EQ(r.error, dropt_error_invalid_option) << c.name;
      EXPECT_TRUE(r.entries.empty()) << c.name;
    } else {
      EXPECT_EQ(r.error, dropt_error_none) << c.name;
      // The braces make a vector holding this one number, so the check also fails when the handler
      // ran twice.
      EXPECT_EQ(r.entries, std::vector<uintptr_t>{c.entry}) << c.name;
    }
  }
  // The lookups above have built both tables.
  EXPECT_NE(context_->sortedByLong, nullptr);
  EXPECT_NE(context_->sortedByShort, nullptr);
}

// Ignoring case must not loosen the length rule: "--HEL" is still refused, and "--help-me" reaches
// entry 5 instead of stopping at "help".
TEST_F(LookupTest, CaseInsensitiveComparison) {
  dropt_set_strncmp(context_, dropt_strnicmp);
  struct Case {
    char const* name;
    char const* arg;
    uintptr_t entry;
  };
  // clang-format off
  Case const cases[] = {
      {"long name", "--HELP", 1},
      {"short name", "-V", 2},
      {"mixed case", "--VerBose", 2},
      {"beginning of a name", "--HEL", 0},
      {"other entry", "--help-me", 5},
  };
  // clang-format on
  for (Case const& c : cases) {
    ParseResult r = parse_one(context_, &entries_, c.arg);
    if (c.entry == 0) {
      EXPECT_EQ(r.error, dropt_error_invalid_option) << c.name;
    } else {
      EXPECT_EQ(r.error, dropt_error_none) << c.name;
      EXPECT_EQ(r.entries, std::vector<uintptr_t>{c.entry}) << c.name;
    }
  }
  // h and H are now the same letter; either entry may answer.
  ParseResult r = parse_one(context_, &entries_, "-h");
  EXPECT_EQ(r.error, dropt_error_none);
  // Asserted, since the next line reads the first element.
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_TRUE(r.entries[0] == 1 || r.entries[0] == 5);
}

// The sorted order depends on the comparison, so tables sorted with one function cannot be
// searched with another. Setting a comparison therefore drops both, and the next parse sorts
// again.
TEST_F(LookupTest, ChangingTheComparisonRebuildsTheTables) {
  // This parse is refused but still builds the tables, so the null checks after the change have
  // something to prove.
  EXPECT_EQ(parse_one(context_, &entries_, "--HELP").error, dropt_error_invalid_option);
  EXPECT_NE(context_->sortedByLong, nullptr);

  dropt_set_strncmp(context_, dropt_strnicmp);
  EXPECT_EQ(context_->sortedByLong, nullptr);
  EXPECT_EQ(context_->sortedByShort, nullptr);
  EXPECT_EQ(context_->ncmpstr, &dropt_strnicmp);
  EXPECT_EQ(parse_one(context_, &entries_, "--HELP").entries, std::vector<uintptr_t>{1});
  EXPECT_EQ(parse_one(context_, &entries_, "--zEtA").entries, std::vector<uintptr_t>{6});

  // NULL brings back the default strncmp, and "--HELP" is refused again as at the start.
  dropt_set_strncmp(context_, NULL);
  EXPECT_EQ(context_->ncmpstr, &strncmp);
  EXPECT_EQ(parse_one(context_, &entries_, "--HELP").error, dropt_error_invalid_option);
}

TEST_F(LookupTest, NoArgumentsBuildNoTables) {
  char* argv[] = {NULL};
  // Nothing is consumed, so the result is argv itself, whether the count is -1 (up to the NULL
  // entry) or 0.
  EXPECT_EQ(dropt_parse(context_, -1, argv), argv);
  EXPECT_EQ(dropt_parse(context_, 0, argv), argv);
  EXPECT_EQ(context_->sortedByLong, nullptr);
  EXPECT_EQ(context_->sortedByShort, nullptr);
}

TEST(ContextTest, Setters) {
  int unused = 0;
  dropt_option const options[] = {
      {'a', NULL, NULL, NULL, dropt_handle_bool, &unused, 0, 0},
      {0, NULL, NULL, NULL, NULL, NULL, 0, 0},
  };
  dropt_context* context = dropt_new_context(options);
  ASSERT_NE(context, nullptr);
  dropt_allow_concatenated_arguments(context, true);
  EXPECT_TRUE(context->allowConcatenatedArgs);
  dropt_allow_concatenated_arguments(context, false);
  EXPECT_FALSE(context->allowConcatenatedArgs);

  int data = 0;
  dropt_set_error_handler(context, dropt_default_error_handler, &data);
  EXPECT_EQ(context->errorHandler, &dropt_default_error_handler);
  // The data pointer is kept as given, so what it points to must outlive its use by the handler.
  EXPECT_EQ(context->errorHandlerData, &data);
  dropt_set_error_handler(context, NULL, NULL);
  EXPECT_EQ(context->errorHandler, nullptr);
  dropt_free_context(context);
}

// The source line number is matched as any digits, so that edits to dropt.cpp do not break the
// tests.
char const kMisuse[] = "^dropt: No dropt context specified\\. \\(dropt\\.cpp: [0-9]+\\)\n";

TEST(ContextDeathTest, Misuse) {
  EXPECT_DEATH(dropt_new_context(NULL),
               "^dropt: No option list specified\\. \\(dropt\\.cpp: [0-9]+\\)\n");
  EXPECT_DEATH(dropt_get_options(NULL), kMisuse);
  EXPECT_DEATH(dropt_set_error_handler(NULL, NULL, NULL), kMisuse);
  EXPECT_DEATH(dropt_set_strncmp(NULL, NULL), kMisuse);
  EXPECT_DEATH(dropt_allow_concatenated_arguments(NULL, true), kMisuse);
  // A real array, because a null argv returns before the context is checked, as the last
  // expectation shows.
  char* argv[] = {NULL};
  EXPECT_DEATH(dropt_parse(NULL, 0, argv), kMisuse);

  // Returns null without ending the process, even with a null context and a count of 3.
  EXPECT_EQ(dropt_parse(NULL, 3, NULL), nullptr);
}

// A '=' separates a name from its value on the command line, so a name holding one is refused at
// creation, wherever it stands. The valid entry in front makes sure that the check goes beyond the
// first entry.
TEST(ContextDeathTest, EqualsSignInAName) {
  int unused = 0;
  struct Case {
    char const* name;
    char shortName;
    char const* longName;
  };
  // clang-format off
  Case const cases[] = {
      {"short name", '=', NULL},
      {"long name", 'a', "a=b"},
      {"long name start", 0, "=a"},
      {"long name end", 0, "a="},
  };
  // clang-format on
  for (Case const& c : cases) {
    dropt_option const options[] = {
        {'x', "fine", NULL, NULL, dropt_handle_bool, &unused, 0, 0},
        {c.shortName, c.longName, NULL, NULL, dropt_handle_bool, &unused, 0, 0},
        {0, NULL, NULL, NULL, NULL, NULL, 0, 0},
    };
    EXPECT_DEATH(dropt_new_context(options),
                 "^dropt: Invalid option list\\. '=' may not be used in an option name\\. "
                 "\\(dropt\\.cpp: [0-9]+\\)\n")
        << c.name;
  }

  // After the terminating entry nothing is examined.
  dropt_option const options[] = {
      {0, NULL, NULL, NULL, NULL, NULL, 0, 0},
      {'=', "a=b", NULL, NULL, NULL, NULL, 0, 0},
  };
  dropt_context* context = dropt_new_context(options);
  ASSERT_NE(context, nullptr);
  dropt_free_context(context);
}

TEST(ContextDeathTest, MatchedOptionWithoutHandler) {
  dropt_option const options[] = {
      {'n', "nohandler", NULL, NULL, NULL, NULL, 0, 0},
      {0, NULL, NULL, NULL, NULL, NULL, 0, 0},
  };
  // A missing handler is accepted here and ends the process only once an argument matches the
  // entry.
  dropt_context* context = dropt_new_context(options);
  ASSERT_NE(context, nullptr);
  char arg[] = "--nohandler";
  char* argv[] = {arg, NULL};
  EXPECT_DEATH(dropt_parse(context, -1, argv),
               "^dropt: No option handler specified\\. \\(dropt\\.cpp: [0-9]+\\)\n");
  // The parse died in the child process, so the context in this one is intact and still has to be
  // freed.
  dropt_free_context(context);
}

}  // namespace
