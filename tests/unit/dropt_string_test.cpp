#include <gtest/gtest.h>
#include <malloc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "dropt.h"

// The resize tests ask for more than any allocator gives; under AddressSanitizer that must come
// back as NULL, as from the standard allocator, instead of ending the process.
extern "C" char const* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

TEST(StringTest, SafeAllocation) {
  EXPECT_EQ(dropt_safe_malloc(0, 16), nullptr);

  // A count of zero frees the block (the leak checker of a sanitizer build sees it otherwise).
  void* block = dropt_safe_malloc(4, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(dropt_safe_realloc(block, 0, 1), nullptr);

  size_t const big = size_t{1} << 32;
  EXPECT_EQ(dropt_safe_malloc(big, big), nullptr);
  EXPECT_EQ(dropt_safe_malloc(SIZE_MAX, 2), nullptr);

  // An overflowing resize leaves the block valid and owned by the caller.
  char* text = static_cast<char*>(dropt_safe_malloc(6, 1));
  ASSERT_NE(text, nullptr);
  memcpy(text, "kelvo", 6);
  EXPECT_EQ(dropt_safe_realloc(text, big, big), nullptr);
  EXPECT_STREQ(text, "kelvo");
  char* grown = static_cast<char*>(dropt_safe_realloc(text, 3, 4));
  ASSERT_NE(grown, nullptr);
  EXPECT_STREQ(grown, "kelvo");
  free(grown);
}

TEST(StringTest, Duplication) {
  struct Case {
    char const* name;
    char const* s;
    size_t n;
    char const* expected;
  };
  // clang-format off
  Case const cases[] = {
      {"prefix", "abcdef", 3, "abc"},
      {"zero length", "abcdef", 0, ""},
      {"longer than string", "abc", 10, "abc"},
      {"exact length", "abc", 3, "abc"},
      {"whole string", "abcdef", SIZE_MAX, "abcdef"},
      {"empty", "", SIZE_MAX, ""},
  };
  // clang-format on
  for (Case const& c : cases) {
    char* copy = dropt_strndup(c.s, c.n);
    ASSERT_NE(copy, nullptr) << c.name;
    EXPECT_STREQ(copy, c.expected) << c.name;
    EXPECT_NE(copy, c.s) << c.name;
    free(copy);
  }

  char* copy = dropt_strdup("");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "");
  free(copy);

  // The count stops at n: the bytes after it need not be a string at all.
  char const unterminated[3] = {'x', 'y', 'z'};
  copy = dropt_strndup(unterminated, 2);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "xy");
  free(copy);
}

TEST(StringTest, CaseInsensitiveComparison) {
  struct Case {
    char const* name;
    char const* s;
    char const* t;
    size_t n;
    int expected;
  };
  // clang-format off
  Case const cases[] = {
      {"same letters other case", "TRUE", "true", SIZE_MAX, 0},
      {"smaller", "a", "B", SIZE_MAX, -1},
      {"larger", "b", "A", SIZE_MAX, 1},
      {"longer", "abc", "ab", SIZE_MAX, 1},
      {"shorter", "ab", "abc", SIZE_MAX, -1},
      {"empty", "", "", SIZE_MAX, 0},
      {"within n", "helpme", "HELP", 4, 0},
      {"past the shorter", "helpme", "HELP", 5, 1},
      {"n zero", "a", "b", 0, 0},
      {"result is one, not the difference", "z", "a", SIZE_MAX, 1},
      {"non-letters by unsigned value", "\xe9", "a", SIZE_MAX, 1},
      {"non-letters do not fold", "[", "{", SIZE_MAX, -1},
  };
  // clang-format on
  for (Case const& c : cases) {
    EXPECT_EQ(dropt_strnicmp(c.s, c.t, c.n), c.expected) << c.name;
    if (c.n == SIZE_MAX) {
      EXPECT_EQ(dropt_stricmp(c.s, c.t), c.expected) << c.name;
    }
  }

  // The same pointer compares equal without being read.
  char const unterminated[1] = {'x'};
  EXPECT_EQ(dropt_stricmp(unterminated, unterminated), 0);
}

char* call_vasprintf(char const* format, ...) {
  va_list args;
  va_start(args, format);
  char* s = dropt_vasprintf(format, args);
  va_end(args);
  return s;
}

int call_vssprintf(dropt_string_stream* ss, char const* format, ...) {
  va_list args;
  va_start(args, format);
  int n = dropt_vssprintf(ss, format, args);
  va_end(args);
  return n;
}

// Formats twice from one argument list: the functions must leave it usable.
std::string format_twice(char const* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[64];
  int n1 = dropt_vsnprintf(buffer, sizeof buffer, format, args);
  std::string first = buffer;
  char* second = dropt_vasprintf(format, args);
  va_end(args);
  std::string result = std::to_string(n1) + ":" + first + "|" + (second ? second : "NULL");
  free(second);
  return result;
}

TEST(StringTest, Formatting) {
  char* s = dropt_asprintf("%s=%d", "port", 8080);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "port=8080");
  free(s);

  s = dropt_asprintf("%s", "");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
  free(s);

  EXPECT_EQ(format_twice("%s-%d", "x", 7), "3:x-7|x-7");

  char small[4];
  EXPECT_EQ(dropt_snprintf(small, sizeof small, "%s", "abcdef"), 6);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(dropt_snprintf(NULL, 0, "%d", 12345), 5);
}

TEST(StringTest, StreamCapacities) {
  dropt_string_stream* ss = dropt_ssopen();
  ASSERT_NE(ss, nullptr);
  EXPECT_EQ(ss->maxSize, 256u);
  EXPECT_EQ(ss->used, 0u);
  EXPECT_STREQ(dropt_ssgetstring(ss), "");
  EXPECT_EQ(dropt_ssgetfreespace(ss), 256u);

  std::string const text255(255, 'a');
  EXPECT_EQ(dropt_ssprintf(ss, "%s", text255.c_str()), 255);
  EXPECT_EQ(ss->maxSize, 256u);
  EXPECT_EQ(ss->used, 255u);
  EXPECT_EQ(dropt_ssgetfreespace(ss), 1u);
  EXPECT_EQ(dropt_ssprintf(ss, "%c", 'b'), 1);
  EXPECT_EQ(ss->maxSize, 512u);
  EXPECT_EQ(ss->used, 256u);
  EXPECT_EQ(dropt_ssgetstring(ss), text255 + "b");

  // Clearing returns a grown stream to the default capacity.
  dropt_ssclear(ss);
  EXPECT_EQ(ss->maxSize, 256u);
  EXPECT_EQ(ss->used, 0u);
  EXPECT_STREQ(dropt_ssgetstring(ss), "");
  dropt_ssclose(ss);

  ss = dropt_ssopen();
  ASSERT_NE(ss, nullptr);
  std::string const text300(300, 'c');
  EXPECT_EQ(dropt_ssprintf(ss, "%s", text300.c_str()), 300);
  EXPECT_EQ(ss->maxSize, 556u);
  EXPECT_EQ(dropt_ssgetstring(ss), text300);

  // An empty text changes nothing, not even the capacity.
  EXPECT_EQ(dropt_ssprintf(ss, "%s", ""), 0);
  EXPECT_EQ(ss->maxSize, 556u);
  EXPECT_EQ(ss->used, 300u);
  dropt_ssclose(ss);

  dropt_ssclose(NULL);
}

TEST(StringTest, StreamResize) {
  dropt_string_stream* ss = dropt_ssopen();
  ASSERT_NE(ss, nullptr);
  EXPECT_EQ(dropt_ssprintf(ss, "%s", "0123456789"), 10);

  // A shrink never cuts the text or its terminator.
  EXPECT_EQ(dropt_ssresize(ss, 4), 11u);
  EXPECT_STREQ(dropt_ssgetstring(ss), "0123456789");
  EXPECT_EQ(dropt_ssresize(ss, 1000), 1000u);
  EXPECT_EQ(dropt_ssresize(ss, 20), 20u);

  // A size the allocator cannot give keeps the old buffer.
  EXPECT_EQ(dropt_ssresize(ss, SIZE_MAX), 20u);
  EXPECT_STREQ(dropt_ssgetstring(ss), "0123456789");

  // Appending after a tight fit grows from the tight capacity.
  EXPECT_EQ(dropt_ssresize(ss, 0), 11u);
  EXPECT_EQ(dropt_ssprintf(ss, "%s", "x"), 1);
  EXPECT_EQ(ss->maxSize, 22u);
  EXPECT_STREQ(dropt_ssgetstring(ss), "0123456789x");
  dropt_ssclose(ss);
}

TEST(StringTest, StreamFinalize) {
  dropt_string_stream* ss = dropt_ssopen();
  ASSERT_NE(ss, nullptr);
  EXPECT_EQ(dropt_ssprintf(ss, "%s", "01234"), 5);
  EXPECT_EQ(dropt_ssprintf(ss, "%d", 56789), 5);
  // Finalizing trims the buffer to the text and its terminator, as this resize does.
  EXPECT_EQ(dropt_ssresize(ss, 0), 11u);
  char* s = dropt_ssfinalize(ss);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "0123456789");
  free(s);

  // Finalizing a stream trims its block: far below the 256 bytes it had.
  ss = dropt_ssopen();
  ASSERT_NE(ss, nullptr);
  EXPECT_EQ(dropt_ssprintf(ss, "%s", "0123456789"), 10);
  s = dropt_ssfinalize(ss);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "0123456789");
  EXPECT_GE(malloc_usable_size(s), 11u);
  EXPECT_LT(malloc_usable_size(s), 64u);
  free(s);

  ss = dropt_ssopen();
  ASSERT_NE(ss, nullptr);
  s = dropt_ssfinalize(ss);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "");
  free(s);
}

TEST(StringDeathTest, Preconditions) {
  char const* const null = NULL;
  EXPECT_DEATH(dropt_safe_malloc(1, 0), "elementSize != 0");
  EXPECT_DEATH(dropt_strdup(null), "s != NULL");
  EXPECT_DEATH(dropt_strndup(null, 3), "s != NULL");
  EXPECT_DEATH(dropt_stricmp(null, "a"), "s != NULL");
  EXPECT_DEATH(dropt_stricmp("a", null), "t != NULL");
  EXPECT_DEATH(dropt_strnicmp("a", null, 1), "t != NULL");
  EXPECT_DEATH(call_vasprintf(null), "format != NULL");
  EXPECT_DEATH(dropt_ssgetstring(NULL), "ss != NULL");
  EXPECT_DEATH(dropt_ssclear(NULL), "ss != NULL");
  EXPECT_DEATH(dropt_ssfinalize(NULL), "ss != NULL");
  EXPECT_DEATH(call_vssprintf(NULL, "%d", 1), "ss != NULL");

  dropt_string_stream* ss = dropt_ssopen();
  ASSERT_NE(ss, nullptr);
  EXPECT_DEATH(call_vssprintf(ss, null), "format != NULL");
  // A stream whose text has no room for its terminator is broken.
  size_t const maxSize = ss->maxSize;
  ss->used = maxSize;
  EXPECT_DEATH(dropt_ssgetfreespace(ss), "ss->maxSize > ss->used");
  ss->used = 0;
  dropt_ssclose(ss);
}

}  // namespace
