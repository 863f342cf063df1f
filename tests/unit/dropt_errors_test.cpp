/*
 * Checks how a dropt context records a parse error and how that error becomes text. The fixture
 * binds a small option table to a context, its helper feeds in an argument vector, and the tests
 * read the code, the option name, the argument and the message back. A separate table calls the
 * default error handler with no context at all, and a custom handler counts its calls to show when
 * a message is built and when it is reused. An error outlives later successful parses, so tests
 * that share one context across inputs have to clear it themselves.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "dropt.h"

namespace {

// Never touches the destination, which is why the "refuse" entry can leave it NULL. It fails
// without a value too, which gives an invalid-value error that has no argument to report.
dropt_error refuse(dropt_context*, dropt_option const*, char const*, void*) {
  return dropt_error_invalid_value;
}

// Returns the code kept in extraData, whatever the value.
dropt_error return_code(dropt_context*, dropt_option const* option, char const*, void*) {
  // The "n" entry stores 1 here, and the parse test expects that to come back as
  // dropt_error_unknown.
  return static_cast<dropt_error>(option->extraData);
}

// The option table and the destinations are members, so they stay valid for as long as the context
// does. gtest builds a new fixture for each test, so no error carries over from one test body to
// another.
class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = dropt_new_context(options_);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a NULL context.
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override { dropt_free_context(context_); }

  // Moves the strings into a member so that they outlive the call; only the pointer vector dies on
  // return. The next call replaces them, and pointers into the earlier arguments must not be used
  // after that.
  void parse(std::vector<std::string> args) {
    args_ = std::move(args);
    std::vector<char*> argv;
    for (std::string& a : args_) {
      // The parser takes writable char pointers, hence &a[0]. args_ already has its final size
      // here, so no reallocation can move the strings afterwards.
      argv.push_back(&a[0]);
    }
    // The count passed below is -1, so this NULL is what ends the vector.
    argv.push_back(NULL);
    dropt_parse(context_, -1, argv.data());
  }

  unsigned int port_ = 0;
  bool flag_ = false;
  char const* output_ = NULL;
  // Six options and the all-zero end entry make 7; raise the size when adding an option. The
  // letters a and b share one flag because the cases need them only to form groups.
  dropt_option const options_[7] = {
      {'p', "port", NULL, "number", dropt_handle_uint, &port_, 0, 0},
      {'a', NULL, NULL, NULL, dropt_handle_bool, &flag_, 0, 0},
      {'b', NULL, NULL, NULL, dropt_handle_bool, &flag_, 0, 0},
      {'o', NULL, NULL, "file", dropt_handle_string, &output_, 0, 0},
      {'r', "refuse", NULL, NULL, refuse, NULL, 0, 0},
      {0, "n", NULL, NULL, return_code, NULL, 0, 1},
      {0, NULL, NULL, NULL, NULL, NULL, 0, 0},
  };
  std::vector<std::string> args_;
  dropt_context* context_ = NULL;
};

TEST_F(ErrorsTest, MessagesOfParseErrors) {
  struct Case {
    char const* name;
    std::vector<std::string> args;
    // Expected code, also for errors that the parser finds before a handler runs, such as an
    // unknown name.
    dropt_error error;
    char const* optionName;
    // NULL and "" differ: "-r" records no argument, while "--port=" records an empty one.
    char const* optionArgument;
    char const* message;
  };
  // clang-format off
  Case const cases[] = {
      {"unknown long option", {"--foo=bar"}, dropt_error_invalid_option, "--foo", NULL,
       "Invalid option: --foo"},
      {"unknown letter in a group", {"-axb"}, dropt_error_invalid_option, "-x", NULL,
       "Invalid option: -x"},
      {"argument starting with =", {"--=x"}, dropt_error_invalid_option, "--=x", NULL,
       "Invalid option: --=x"},
      {"refused value", {"--port=abc"}, dropt_error_invalid_value, "--port", "abc",
       "Invalid value for option --port: abc"},
      {"refused value in the next argument", {"-p", "abc"}, dropt_error_invalid_value, "-p", "abc",
       "Invalid value for option -p: abc"},
      {"refused without a value", {"-r"}, dropt_error_invalid_value, "-r", NULL,
       "Invalid value for option -r"},
      {"refused inside a group", {"-rb"}, dropt_error_invalid_value, "-r", NULL,
       "Invalid value for option -r"},
      {"refused empty value", {"--port="}, dropt_error_value_required, "--port", "",
       "Value required after option --port"},
      {"refused empty bool", {"-a="}, dropt_error_invalid_value, "-a", "",
       "Invalid value for option -a: "},
      {"too large", {"--port", "4294967296"}, dropt_error_value_too_large, "--port", "4294967296",
       "Value too large for option --port: 4294967296"},
      {"missing value", {"-o"}, dropt_error_value_required, "-o", NULL,
       "Value required after option -o"},
      {"missing value inside a group", {"-oa", "x"}, dropt_error_value_required, "-o", NULL,
       "Value required after option -o"},
      {"unknown error code", {"--n"}, dropt_error_unknown, "--n", NULL,
       "Unknown error handling option --n"},
  };
  // clang-format on
  for (Case const& c : cases) {
    // All cases share one context and a clean parse leaves an old error in place. Without this
    // call a case could pass on the error of the case before it.
    dropt_clear_error(context_);
    parse(c.args);
    EXPECT_EQ(dropt_get_error(context_), c.error) << c.name;
    char* optionName = NULL;
    char* optionArgument = NULL;
    dropt_get_error_details(context_, &optionName, &optionArgument);
    // A fatal check: it leaves the whole test, so the remaining cases do not run.
    ASSERT_NE(optionName, nullptr) << c.name;
    EXPECT_STREQ(optionName, c.optionName) << c.name;
    if (c.optionArgument == NULL) {
      EXPECT_EQ(optionArgument, nullptr) << c.name;
    } else {
      ASSERT_NE(optionArgument, nullptr) << c.name;
      EXPECT_STREQ(optionArgument, c.optionArgument) << c.name;
    }
    EXPECT_STREQ(dropt_get_error_message(context_), c.message) << c.name;
  }
}

// Calls the handler directly, which allows combinations chosen freely, such as an invalid option
// with a value. That value has to be left out of the text.
TEST(ErrorsMessageTest, BuiltInMessages) {
  struct Case {
    char const* name;
    // Need not be a named code: 9 and 1000 are cast in and must give the same text as
    // dropt_error_unknown.
    dropt_error error;
    char const* optionName;
    // NULL drops the ": value" part of the message, while "" keeps the colon and the space with
    // nothing after them.
    char const* optionArgument;
    char const* message;  // NULL: no message
  };
  // clang-format off
  Case const cases[] = {
      {"none", dropt_error_none, "--n", NULL, NULL},
      {"unknown", dropt_error_unknown, "--n", "v", "Unknown error handling option --n"},
      {"invalid configuration", dropt_error_invalid_configuration, "--n", "v",
       "Invalid option configuration"},
      {"insufficient memory", dropt_error_insufficient_memory, "--n", NULL, "Insufficient memory"},
      {"invalid option hides the value", dropt_error_invalid_option, "--n", "v",
       "Invalid option: --n"},
      {"value required hides the value", dropt_error_value_required, "-o", "v",
       "Value required after option -o"},
      {"invalid value", dropt_error_invalid_value, "--port", "abc",
       "Invalid value for option --port: abc"},
      {"invalid value without value", dropt_error_invalid_value, "-p", NULL,
       "Invalid value for option -p"},
      {"invalid empty value", dropt_error_invalid_value, "--port", "",
       "Invalid value for option --port: "},
      {"too large", dropt_error_value_too_large, "-n", "9", "Value too large for option -n: 9"},
      {"too small", dropt_error_value_too_small, "-d", "1e-400",
       "Value too small for option -d: 1e-400"},
      {"too small without value", dropt_error_value_too_small, "-d", NULL,
       "Value too small for option -d"},
      {"first code above the table", static_cast<dropt_error>(9), "--n", "v",
       "Unknown error handling option --n"},
      {"custom code", static_cast<dropt_error>(1000), "--n", NULL,
       "Unknown error handling option --n"},
      {"missing name", dropt_error_invalid_option, NULL, NULL, "Invalid option: (unknown)"},
  };
  // clang-format on
  for (Case const& c : cases) {
    char* message = dropt_default_error_handler(c.error, c.optionName, c.optionArgument, NULL);
    if (c.message == NULL) {
      EXPECT_EQ(message, nullptr) << c.name;
    } else {
      ASSERT_NE(message, nullptr) << c.name;
      EXPECT_STREQ(message, c.message) << c.name;
    }
    // The returned text belongs to the caller. The "none" case gets NULL, which free accepts.
    free(message);
  }
}

TEST_F(ErrorsTest, NoError) {
  EXPECT_EQ(dropt_get_error(context_), dropt_error_none);
  // Without an error the message is an empty string and not NULL, so it can be printed unchecked.
  EXPECT_STREQ(dropt_get_error_message(context_), "");
  // Starts from non-null junk that is never dereferenced, so the checks below prove that both
  // outputs are really written.
  char* optionName = reinterpret_cast<char*>(1);
  char* optionArgument = reinterpret_cast<char*>(1);
  dropt_get_error_details(context_, &optionName, &optionArgument);
  EXPECT_EQ(optionName, nullptr);
  EXPECT_EQ(optionArgument, nullptr);
  // Both outputs are optional; the call only has to return.
  dropt_get_error_details(context_, NULL, NULL);
}

TEST_F(ErrorsTest, MessageIsKeptUntilTheErrorChanges) {
  parse({"--port=abc"});
  char const* first = dropt_get_error_message(context_);
  EXPECT_STREQ(first, "Invalid value for option --port: abc");
  // Compares addresses: the second request must return the stored message and not build a new one.
  EXPECT_EQ(dropt_get_error_message(context_), first);

  // A successful parse neither clears nor replaces the error.
  parse({"--port=7"});
  // The recorded error does not block the next parse: 7 is still stored.
  EXPECT_EQ(port_, 7u);
  EXPECT_EQ(dropt_get_error(context_), dropt_error_invalid_value);
  EXPECT_EQ(dropt_get_error_message(context_), first);

  // A new error does replace the old one together with its message, so the pointer in first is not
  // used from here on.
  parse({"-x"});
  EXPECT_STREQ(dropt_get_error_message(context_), "Invalid option: -x");

  dropt_clear_error(context_);
  EXPECT_EQ(dropt_get_error(context_), dropt_error_none);
  EXPECT_STREQ(dropt_get_error_message(context_), "");
  char* optionName = NULL;
  char* optionArgument = NULL;
  dropt_get_error_details(context_, &optionName, &optionArgument);
  EXPECT_EQ(optionName, nullptr);
  EXPECT_EQ(optionArgument, nullptr);

  // Clearing accepts a NULL context, whereas the getters in ErrorsDeathTest end the process on it.
  dropt_clear_error(NULL);
}

// Shared between the test and custom_message through the handler data pointer. It lives on the
// test's stack, so the context must not call the handler once the test body has ended.
struct HandlerCalls {
  int count = 0;
  std::string seen;
  bool fail = false;
};

// Has three outcomes: NULL when told to fail, its own text for an invalid value, and otherwise the
// text of the default handler, to which it passes its arguments on.
char* custom_message(dropt_error error, char const* optionName, char const* optionArgument,
                     void* handlerData) {
  HandlerCalls* calls = static_cast<HandlerCalls*>(handlerData);
  calls->count++;
  // The code is logged as a number, so a refused "--port=abc" gives "6 --port abc". A NULL
  // argument must be replaced first, since adding NULL to a std::string is undefined.
  calls->seen = std::to_string(error) + " " + optionName + " " +
                (optionArgument != NULL ? optionArgument : "(none)");
  if (calls->fail) {
    return NULL;
  }
  if (error == dropt_error_invalid_value) {
    return dropt_asprintf("bad %s", optionName);
  }
  return dropt_default_error_handler(error, optionName, optionArgument, handlerData);
}

TEST_F(ErrorsTest, CustomMessageFunction) {
  HandlerCalls calls;
  dropt_set_error_handler(context_, custom_message, &calls);

  parse({"--port=abc"});
  EXPECT_STREQ(dropt_get_error_message(context_), "bad --port");
  EXPECT_STREQ(dropt_get_error_message(context_), "bad --port");
  // Two requests but one call: the message is built once and then kept.
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(calls.seen, "6 --port abc");

  parse({"--nope"});
  EXPECT_STREQ(dropt_get_error_message(context_), "Invalid option: --nope");
  EXPECT_EQ(calls.count, 2);
  EXPECT_EQ(calls.seen, "4 --nope (none)");

  // A function that gives no message is asked again at every request.
  calls.fail = true;
  parse({"-x"});
  EXPECT_STREQ(dropt_get_error_message(context_), "Unknown error");
  EXPECT_STREQ(dropt_get_error_message(context_), "Unknown error");
  // The count was 2, and both failed requests added one, since a NULL result is not kept.
  EXPECT_EQ(calls.count, 4);
  calls.fail = false;
  // The same error now gets its text without a new parse, because the failed attempts left the
  // error itself in place.
  EXPECT_STREQ(dropt_get_error_message(context_), "Invalid option: -x");
  EXPECT_EQ(calls.count, 5);

  // NULL restores the built-in messages.
  dropt_set_error_handler(context_, NULL, NULL);
  parse({"--port=abc"});
  EXPECT_STREQ(dropt_get_error_message(context_), "Invalid value for option --port: abc");
  // Still 5, so the custom function was not consulted.
  EXPECT_EQ(calls.count, 5);
}

// The source line number is matched by a pattern, so edits that move code in dropt.cpp do not
// break the test.
char const kMisuse[] = "^dropt: No dropt context specified\\. \\(dropt\\.cpp: [0-9]+\\)\n";

// gtest runs each statement in a child process and matches its stderr, so one expected abort does
// not stop the next check. Suites whose names end in DeathTest run before the others.
TEST(ErrorsDeathTest, Misuse) {
  EXPECT_DEATH(dropt_get_error(NULL), kMisuse);
  EXPECT_DEATH(dropt_get_error_message(NULL), kMisuse);
  EXPECT_DEATH(dropt_get_error_details(NULL, NULL, NULL), kMisuse);
}

}  // namespace
