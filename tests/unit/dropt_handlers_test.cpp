/*
 * Calls the ready-made option handlers directly, without a context, and checks both the returned
 * code and the destination. check_cases runs a table of values through one handler and starts each
 * value from a sentinel, so a handler that refuses a value but still writes is caught. Results
 * that the table cannot compare, such as NaN, and handlers that store a pointer or the entry's own
 * constant are tested by hand. The death tests cover a missing destination or option entry.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <limits>

#include "dropt.h"

namespace {

// A value argument of NULL stands for "no value given".
template <typename T>
struct Case {
  char const* name;
  char const* value;
  dropt_error error;
  T expected;  // ignored when error is set: the destination must keep its sentinel
};

// The sentinel should differ from the results expected of accepted values, or a handler that
// writes nothing would pass. The count is a parameter because the table arrives as a bare pointer.
template <typename T>
void check_cases(dropt_option_handler handler, T sentinel, Case<T> const* cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    Case<T> const& c = cases[i];
    // Set afresh for every case, so one result cannot hide a missing write in the next.
    T dest = sentinel;
    // The context and the option entry are NULL, so a handler tested here must work without
    // reading either.
    EXPECT_EQ(handler(NULL, NULL, c.value, &dest), c.error) << c.name;
    if (c.error == dropt_error_none) {
      // Exact equality, for double as well: the expected literal and the parsed text must give the
      // same value.
      EXPECT_EQ(dest, c.expected) << c.name;
    } else {
      EXPECT_EQ(dest, sentinel) << c.name << ": destination changed on refusal";
    }
  }
}

// No value means true, as for a plain switch. A given value is read as a number and only 0 and 1
// pass, so "00" is false. Every refusal is an invalid value, even for "" and "99999999999", where
// the int handler reports a required value and a too large one.
TEST(HandlersTest, Bool) {
  // clang-format off
  Case<bool> const cases[] = {
      {"no value", NULL, dropt_error_none, true},
      {"zero", "0", dropt_error_none, false},
      {"one", "1", dropt_error_none, true},
      {"leading zeros", "00", dropt_error_none, false},
      {"plus sign", "+1", dropt_error_none, true},
      {"leading space", " 1", dropt_error_none, true},
      {"two", "2", dropt_error_invalid_value, false},
      {"empty", "", dropt_error_invalid_value, false},
      {"word", "true", dropt_error_invalid_value, false},
      {"too large", "99999999999", dropt_error_invalid_value, false},
      {"negative", "-1", dropt_error_invalid_value, false},
      {"trailing space", "1 ", dropt_error_invalid_value, false},
  };
  // clang-format on
  check_cases<bool>(dropt_handle_bool, false, cases, sizeof cases / sizeof cases[0]);

  // Refusals also leave a true destination alone.
  bool dest = true;
  // The table starts from false, so a stray write of false could not show there.
  EXPECT_EQ(dropt_handle_bool(NULL, NULL, "2", &dest), dropt_error_invalid_value);
  EXPECT_TRUE(dest);
  // Here "0" has to change the destination, which the table's false sentinel could not prove.
  EXPECT_EQ(dropt_handle_bool(NULL, NULL, "0", &dest), dropt_error_none);
  EXPECT_FALSE(dest);
}

// Takes the words true and false in any case besides 0 and 1. The whole word must match: "tru" and
// "falsehood" are both refused.
TEST(HandlersTest, VerboseBool) {
  // clang-format off
  Case<bool> const cases[] = {
      {"no value", NULL, dropt_error_none, true},
      {"upper case true", "TRUE", dropt_error_none, true},
      {"capitalised true", "True", dropt_error_none, true},
      {"mixed case false", "fAlSe", dropt_error_none, false},
      {"one", "1", dropt_error_none, true},
      {"zero", "0", dropt_error_none, false},
      {"other word", "yes", dropt_error_invalid_value, false},
      {"empty", "", dropt_error_invalid_value, false},
      {"beginning of a word", "tru", dropt_error_invalid_value, false},
      {"word with more", "falsehood", dropt_error_invalid_value, false},
      {"two", "2", dropt_error_invalid_value, false},
  };
  // clang-format on
  // The sentinel is true so that accepting "false" shows.
  Case<bool> const fromTrue[] = {{"false from true", "false", dropt_error_none, false}};
  check_cases<bool>(dropt_handle_verbose_bool, false, cases, sizeof cases / sizeof cases[0]);
  check_cases<bool>(dropt_handle_verbose_bool, true, fromTrue, 1);
}

// Accepts the 32-bit signed range in decimal. Leading space is skipped but trailing space is
// refused. A value below the range also reports dropt_error_value_too_large; the too-small code
// appears only for double underflow.
TEST(HandlersTest, Int) {
  // No accepted row expects 12345, so a missing write cannot go unnoticed.
  int const sentinel = 12345;
  // clang-format off
  Case<int> const cases[] = {
      {"smallest", "-2147483648", dropt_error_none, INT32_MIN},
      {"largest", "2147483647", dropt_error_none, INT32_MAX},
      {"zero", "0", dropt_error_none, 0},
      {"plus sign", "+7", dropt_error_none, 7},
      {"leading space", " 7", dropt_error_none, 7},
      {"leading zeros", "007", dropt_error_none, 7},
      {"above the range", "2147483648", dropt_error_value_too_large, 0},
      {"below the range", "-2147483649", dropt_error_value_too_large, 0},
      {"beyond 64 bits", "99999999999999999999", dropt_error_value_too_large, 0},
      {"far below zero", "-99999999999999999999", dropt_error_value_too_large, 0},
      {"trailing space", "7 ", dropt_error_invalid_value, 0},
      {"letters after", "12abc", dropt_error_invalid_value, 0},
      {"hexadecimal", "0x1A", dropt_error_invalid_value, 0},
      {"sign only", "-", dropt_error_invalid_value, 0},
      {"space only", " ", dropt_error_invalid_value, 0},
      {"decimal point", "1.5", dropt_error_invalid_value, 0},
      {"empty", "", dropt_error_value_required, 0},
      {"no value", NULL, dropt_error_value_required, 0},
  };
  // clang-format on
  check_cases<int>(dropt_handle_int, sentinel, cases, sizeof cases / sizeof cases[0]);
}

// The limit is 4294967295; one more is too large. A leading minus sign makes the value invalid
// whatever follows, so even "-0" is refused.
TEST(HandlersTest, Uint) {
  unsigned int const sentinel = 12345;
  // clang-format off
  Case<unsigned int> const cases[] = {
      {"largest", "4294967295", dropt_error_none, UINT32_MAX},
      {"zero", "0", dropt_error_none, 0},
      {"plus sign", "+5", dropt_error_none, 5},
      {"leading space", " 5", dropt_error_none, 5},
      {"above the range", "4294967296", dropt_error_value_too_large, 0},
      {"beyond 64 bits", "99999999999999999999", dropt_error_value_too_large, 0},
      {"negative", "-1", dropt_error_invalid_value, 0},
      {"negative zero", "-0", dropt_error_invalid_value, 0},
      // Past the first-character test; the conversion wraps it to the largest 64-bit value.
      {"negative after a space", " -1", dropt_error_value_too_large, 0},
      {"letters after", "5x", dropt_error_invalid_value, 0},
      {"hexadecimal", "0x10", dropt_error_invalid_value, 0},
      {"empty", "", dropt_error_value_required, 0},
      {"no value", NULL, dropt_error_value_required, 0},
  };
  // clang-format on
  check_cases<unsigned int>(dropt_handle_uint, sentinel, cases, sizeof cases / sizeof cases[0]);
}

// A written infinity is accepted, while "1e400", which would only round to infinity, is too large.
// The smallest normal number must pass, so the underflow check may not catch values that are
// merely tiny; "1e-400" is below what a double can hold and is too small.
TEST(HandlersTest, Double) {
  // Exactly representable in binary and expected by no row.
  double const sentinel = 42.25;
  double const inf = std::numeric_limits<double>::infinity();
  // clang-format off
  Case<double> const cases[] = {
      {"decimal", "1.5", dropt_error_none, 1.5},
      {"negative exponent", "-2.5e-3", dropt_error_none, -2.5e-3},
      {"hexadecimal", "0x1p4", dropt_error_none, 16.0},
      {"infinity", "inf", dropt_error_none, inf},
      {"negative infinity", "-Infinity", dropt_error_none, -inf},
      {"smallest normal", "2.2250738585072014e-308", dropt_error_none, 2.2250738585072014e-308},
      {"leading space", " 3", dropt_error_none, 3.0},
      {"overflow", "1e400", dropt_error_value_too_large, 0},
      {"negative overflow", "-1e400", dropt_error_value_too_large, 0},
      {"underflow", "1e-400", dropt_error_value_too_small, 0},
      {"negative underflow", "-1e-400", dropt_error_value_too_small, 0},
      {"comma", "1,5", dropt_error_invalid_value, 0},
      {"trailing space", "1 ", dropt_error_invalid_value, 0},
      {"word", "one", dropt_error_invalid_value, 0},
      {"empty", "", dropt_error_value_required, 0},
      {"no value", NULL, dropt_error_value_required, 0},
  };
  // clang-format on
  check_cases<double>(dropt_handle_double, sentinel, cases, sizeof cases / sizeof cases[0]);

  // NaN is unequal to itself, so the equality check in check_cases would fail even on a correct
  // result.
  double dest = sentinel;
  EXPECT_EQ(dropt_handle_double(NULL, NULL, "nan", &dest), dropt_error_none);
  EXPECT_TRUE(isnan(dest));
}

TEST(HandlersTest, String) {
  char const* const sentinel = "before";
  char const* dest = sentinel;
  // A named array has its own address. With two equal literals the compiler could share storage,
  // and the pointer check would prove less.
  char const empty[] = "";
  EXPECT_EQ(dropt_handle_string(NULL, NULL, empty, &dest), dropt_error_none);
  EXPECT_EQ(dest, empty);  // the pointer itself, not a copy

  char const value[] = "app.json";
  EXPECT_EQ(dropt_handle_string(NULL, NULL, value, &dest), dropt_error_none);
  // EXPECT_EQ on char pointers compares addresses, not text.
  EXPECT_EQ(dest, value);

  dest = sentinel;
  // Only a missing value is refused; the empty string above was accepted, unlike in the number
  // handlers.
  EXPECT_EQ(dropt_handle_string(NULL, NULL, NULL, &dest), dropt_error_value_required);
  EXPECT_EQ(dest, sentinel);
}

TEST(HandlersTest, Const) {
  // The last field is the constant that the handler stores, so the entry is needed here and cannot
  // be NULL as in the other tests.
  dropt_option const option = {'m', "mode", NULL, NULL, dropt_handle_const, NULL, 0, 0xBEEF};
  uintptr_t dest = 7;
  EXPECT_EQ(dropt_handle_const(NULL, &option, NULL, &dest), dropt_error_none);
  EXPECT_EQ(dest, uintptr_t{0xBEEF});

  // Back to 7, since the accepted call above wrote 0xBEEF and a wrong write of the same constant
  // would not show.
  dest = 7;
  // Any value at all is refused, even an empty one: the constant comes from the entry alone.
  EXPECT_EQ(dropt_handle_const(NULL, &option, "", &dest), dropt_error_invalid_value);
  EXPECT_EQ(dropt_handle_const(NULL, &option, "1", &dest), dropt_error_invalid_value);
  EXPECT_EQ(dest, uintptr_t{7});
}

// The message names dropt_handlers.cpp; a check moved to another source file would need a new
// pattern.
char const kNoDest[] =
    "^dropt: No handler destination specified\\. \\(dropt_handlers\\.cpp: [0-9]+\\)\n";

// Each handler must end the process when it has nowhere to store its result, rather than return an
// error code.
TEST(HandlersDeathTest, Misuse) {
  EXPECT_DEATH(dropt_handle_bool(NULL, NULL, NULL, NULL), kNoDest);
  // "yes" would be refused with a real destination, so this also shows that the destination is
  // checked first.
  EXPECT_DEATH(dropt_handle_verbose_bool(NULL, NULL, "yes", NULL), kNoDest);
  EXPECT_DEATH(dropt_handle_int(NULL, NULL, "1", NULL), kNoDest);
  EXPECT_DEATH(dropt_handle_uint(NULL, NULL, "1", NULL), kNoDest);
  EXPECT_DEATH(dropt_handle_double(NULL, NULL, "1", NULL), kNoDest);
  EXPECT_DEATH(dropt_handle_string(NULL, NULL, "x", NULL), kNoDest);
  // The destination is checked before the value.
  EXPECT_DEATH(dropt_handle_int(NULL, NULL, NULL, NULL), kNoDest);
  uintptr_t dest = 0;
  // Entry and destination are both NULL, and the message must be the one about the destination.
  EXPECT_DEATH(dropt_handle_const(NULL, NULL, NULL, NULL), kNoDest);
  // With a real destination the first check passes and the missing entry is reported.
  EXPECT_DEATH(dropt_handle_const(NULL, NULL, NULL, &dest),
               "^dropt: No option entry given\\. \\(dropt_handlers\\.cpp: [0-9]+\\)\n");
}

}  // namespace
