#include <gtest/gtest.h>

#include "kelvo.h"

namespace {

struct Utf8Case {
  const char* name;
  std::string input;
  std::string expected;
};

/// U+FFFD in UTF-8, and so in modified UTF-8.
const std::string R = "\xEF\xBF\xBD";

TEST(ModifiedUtf8Test, WellFormedText) {
  const Utf8Case cases[] = {
      {"Ascii", "abc -Dx=1", "abc -Dx=1"},
      {"Empty", "", ""},
      {"TwoAndThreeBytesKept", "\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
      {"FirstAndLastOfEachLength", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF",
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {"AroundTheSurrogates", "\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},
      {"ReplacementCharacterKept", "\xEF\xBF\xBD", R},
      {"Emoji", "\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},
      {"FirstSupplementary", "\xF0\x90\x80\x80", "\xED\xA0\x80\xED\xB0\x80"},
      {"LastCodePoint", "\xF4\x8F\xBF\xBF", "\xED\xAF\xBF\xED\xBF\xBF"},
      {"Embedded", "a\xF0\x9F\x98\x80z\xF0\x9F\x8C\x8D",
       "a\xED\xA0\xBD\xED\xB8\x80z\xED\xA0\xBC\xED\xBC\x8D"},
      {"NulInTwoBytes", std::string("a\0b", 3),
       "a\xC0\x80"
       "b"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toModifiedUtf8(c.input), c.expected);
  }
}

// Each malformed part becomes one U+FFFD, where and as often as the java launcher puts it in a
// UTF-8 locale; nothing after it is lost.
TEST(ModifiedUtf8Test, MalformedParts) {
  const Utf8Case cases[] = {
      // Truncated sequences: the lead and the continuation bytes that fit are one part.
      {"TwoBytesTruncatedAtTheEnd", "a\xC3", "a" + R},
      {"TwoBytesTruncatedInTheMiddle", "\xC3z", R + "z"},
      {"ThreeBytesOneMissingAtTheEnd", "\xE2\x82", R},
      {"ThreeBytesTwoMissingAtTheEnd", "\xE2", R},
      {"ThreeBytesTruncatedInTheMiddle", "\xE2\xA9 ok", R + " ok"},
      {"ThreeBytesLeadAlone", "\xE2z", R + "z"},
      {"FourBytesOneMissingAtTheEnd", "a\xF0\x9F\x98", "a" + R},
      {"FourBytesTwoMissingAtTheEnd", "\xF0\x9F", R},
      {"FourBytesThreeMissingAtTheEnd", "\xF0", R},
      {"FourBytesTruncatedInTheMiddle", "\xF0\x9F\x98z", R + "z"},
      {"FourBytesTwoInTheMiddle", "\xF0\x9Fz", R + "z"},
      {"TruncatedThenWellFormed", "\xF0\x9F\xF0\x9F\x98\x80", R + "\xED\xA0\xBD\xED\xB8\x80"},
      {"TruncatedThenTruncated", "\xE2\x82\xE2\x82", R + R},
      // Overlong forms: the lead alone is a part, so is each continuation byte after it.
      {"OverlongNul", "\xC0\x80", R + R},
      {"OverlongTwoBytes", "\xC1\xBF", R + R},
      {"OverlongThreeBytes", "\xE0\x80\x80", R + R + R},
      {"OverlongThreeBytesHighest", "\xE0\x9F\xBF", R + R + R},
      {"OverlongThreeBytesAtTheEnd", "\xE0\x80", R + R},
      {"OverlongFourBytes", "\xF0\x80\x80\x80", R + R + R + R},
      {"OverlongFourBytesHighest", "\xF0\x8F\xBF\xBF", R + R + R + R},
      {"OverlongFourBytesAtTheEnd", "\xF0\x8F\xBF", R + R + R},
      // A surrogate written in UTF-8 is one part of three bytes; a truncated one is one part.
      {"HighSurrogate", "\xED\xA0\x80x", R + "x"},
      {"LowSurrogate", "\xED\xBF\xBF", R},
      {"SurrogatePair", "\xED\xA0\xBD\xED\xB8\x80", R + R},
      {"SurrogateTruncatedAtTheEnd", "\xED\xA0", R},
      {"SurrogateTruncatedInTheMiddle", "\xED\xA0z", R + "z"},
      // Beyond U+10FFFF: the lead alone is a part.
      {"BeyondLastCodePoint", "\xF4\x90\x80\x80y", R + R + R + R + "y"},
      {"BeyondAtTheEnd", "\xF4\x90", R + R},
      {"LeadF5", "\xF5\x80\x80\x80", R + R + R + R},
      {"LeadF7", "\xF7\xBF\xBF\xBF", R + R + R + R},
      // Stray continuation bytes, and bytes that never occur in UTF-8: one part each.
      {"LoneContinuation", "\x80", R},
      {"ContinuationBytes", "\x80\xBFq", R + R + "q"},
      {"ContinuationAfterCharacter", "\xC3\xA9\xA9", "\xC3\xA9" + R},
      {"FeAndFf", "\xFE\xFF", R + R},
      {"FiveBytes",
       "A\xF8\x88\x80\x80\x80"
       "B",
       "A" + R + R + R + R + R + "B"},
      {"SixBytes", "\xFC\x84\x80\x80\x80\x80", R + R + R + R + R + R},
      {"BadContinuation", "\xF0\x9F\x28\x80", R + "(" + R},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toModifiedUtf8(c.input), c.expected);
  }
}

}  // namespace
