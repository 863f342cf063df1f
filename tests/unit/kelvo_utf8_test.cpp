#include <gtest/gtest.h>

#include "kelvo.h"

namespace {

struct Utf8Case {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(ModifiedUtf8Test, Conversion) {
  const Utf8Case cases[] = {
      {"Ascii", "abc -Dx=1", "abc -Dx=1"},
      {"Empty", "", ""},
      {"TwoAndThreeBytesKept", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
      {"Emoji", "\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},
      {"FirstSupplementary", "\xF0\x90\x80\x80", "\xED\xA0\x80\xED\xB0\x80"},
      {"LastCodePoint", "\xF4\x8F\xBF\xBF", "\xED\xAF\xBF\xED\xBF\xBF"},
      {"Embedded", "a\xF0\x9F\x98\x80z\xF0\x9F\x8C\x8D",
       "a\xED\xA0\xBD\xED\xB8\x80z\xED\xA0\xBC\xED\xBC\x8D"},
      {"Truncated", "a\xF0\x9F\x98", "a\xF0\x9F\x98"},
      {"TruncatedThenWellFormed", "\xF0\x9F\xF0\x9F\x98\x80", "\xF0\x9F\xED\xA0\xBD\xED\xB8\x80"},
      {"Overlong", "\xF0\x8F\xBF\xBF", "\xF0\x8F\xBF\xBF"},
      {"BeyondLastCodePoint", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"InvalidLeadByte", "\xF5\x80\x80\x80", "\xF5\x80\x80\x80"},
      {"BadContinuation", "\xF0\x9F\x28\x80", "\xF0\x9F\x28\x80"},
      {"LoneContinuation", "\x80\xBF", "\x80\xBF"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toModifiedUtf8(c.input), c.expected);
  }
}

}  // namespace
