// Strings: the copy-free fast path, unescaping in place, UTF-8 from \u escapes and surrogate
// pairs, and every message with its position.
#include <gtest/gtest.h>

#include <string>

#include "sajson.h"
#include "sajson_test_util.h"

using sajson_test::parseText;
using sajson_test::TapeParse;

TEST(StringsTest, Contents) {
  struct Case {
    const char* name;
    std::string source;  // between the quotes
    std::string bytes;
  } cases[] = {
      {"empty", "", ""},
      {"plain", "hello world", "hello world"},
      {"DEL and high bytes pass unchecked", "\x7f\x80\xff\xc3", "\x7f\x80\xff\xc3"},
      {"line feed escape", "a\\nb", "a\nb"},
      {"single-letter escapes", "\\\"\\\\\\/\\b\\f\\n\\r\\t", "\"\\/\b\f\n\r\t"},
      {"two-byte code point", "\\u00e9", "\xc3\xa9"},
      {"upper-case hex digits", "\\u00E9", "\xc3\xa9"},
      {"three-byte code point", "\\u20AC", "\xe2\x82\xac"},
      {"largest one-byte code point", "\\u007f", "\x7f"},
      {"smallest two-byte code point", "\\u0080", "\xc2\x80"},
      {"largest two-byte code point", "\\u07FF", "\xdf\xbf"},
      {"smallest three-byte code point", "\\u0800", "\xe0\xa0\x80"},
      {"NUL", "a\\u0000b", std::string("a\0b", 3)},
      {"surrogate pair", "\\uD834\\uDD1E", "\xf0\x9d\x84\x9e"},
      {"largest code point", "\\uDBFF\\uDFFF", "\xf4\x8f\xbf\xbf"},
      {"lone trail surrogate", "\\uDC00", "\xed\xb0\x80"},
      {"text around escapes", "x\\ty\\u0041z", "x\tyAz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sajson::document doc = parseText("[\"" + c.source + "\"]");
    ASSERT_TRUE(doc.is_valid()) << doc.get_error_message();
    const sajson::value v = doc.get_root().get_array_element(0);
    ASSERT_EQ(sajson::TYPE_STRING, v.get_type());
    EXPECT_EQ(c.bytes, v.as_string());
    // The view shows the same bytes, in the document's own text.
    const sajson::string view = v.as_string_view();
    EXPECT_EQ(c.bytes, std::string(view.data(), view.length()));

    // A key goes through the same scanner.
    const sajson::document object = parseText("{\"" + c.source + "\":0}");
    ASSERT_TRUE(object.is_valid());
    const sajson::string key = object.get_root().get_object_key(0);
    EXPECT_EQ(c.bytes, std::string(key.data(), key.length()));
  }
}

TEST(StringsTest, RecordsPointIntoTheTextCopy) {
  // Without escapes nothing is written: the record is the source range.
  TapeParse plain("[\"\",\"abc\"]");
  ASSERT_TRUE(plain.doc.is_valid());
  const size_t n = 10;
  // Items: "" payload is written first (highest), "abc" below it.
  EXPECT_EQ(2u, plain.word(n - 2));
  EXPECT_EQ(2u, plain.word(n - 1));
  EXPECT_EQ(5u, plain.word(n - 4));
  EXPECT_EQ(8u, plain.word(n - 3));
  EXPECT_EQ(0, std::memcmp("[\"\",\"abc\"]", plain.view.get_data(), n));

  // With escapes the content is rewritten from the first backslash; the tail keeps stale bytes
  // and the closing quote stays in place.
  TapeParse escaped("[\"a\\nb\",1]");
  ASSERT_TRUE(escaped.doc.is_valid());
  const sajson::value s = escaped.doc.get_root().get_array_element(0);
  EXPECT_EQ("a\nb", s.as_string());
  EXPECT_EQ(std::string("[\"a\nbb\",1]"), std::string(escaped.view.get_data(), 10));
}

TEST(StringsTest, Errors) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
    size_t column;
  } cases[] = {
      {"unterminated", "[\"abc", "unexpected end of input", 6},
      {"unterminated after escape", "[\"a\\t", "unexpected end of input", 6},
      {"backslash at the end", "[\"a\\", "unexpected end of input", 5},
      {"raw tab", "[\"a\tb\"]", "illegal unprintable codepoint in string: 9", 4},
      {"raw line feed", "[\"a\nb\"]", "illegal unprintable codepoint in string: 10", 4},
      {"raw carriage return", "[\"\r\"]", "illegal unprintable codepoint in string: 13", 3},
      {"raw 0x1f", "[\"\x1f\"]", "illegal unprintable codepoint in string: 31", 3},
      {"raw control byte after an escape", "[\"\\t\x01\"]",
       "illegal unprintable codepoint in string: 1", 5},
      {"unknown escape", "[\"\\x41\"]", "unknown escape", 4},
      {"upper-case U", "[\"\\U0041\"]", "unknown escape", 4},
      {"upper-case N", "[\"a\\N\"]", "unknown escape", 5},
      {"bad hex digit", "[\"\\u12G4\"]", "invalid character in unicode escape", 8},
      {"bad first hex digit", "[\"\\u-123\"]", "invalid character in unicode escape", 6},
      {"short escape at the end", "[\"\\u12", "unexpected end of input", 5},
      {"short escape before the quote", "[\"\\u12\"", "unexpected end of input", 5},
      {"lead surrogate near the end", "[\"\\uD800\"]",
       "unexpected end of input during UTF-16 surrogate pair", 9},
      {"lead surrogate without trail", "[\"\\uD800\"      ]", "expected \\u", 9},
      {"lead surrogate with upper-case U", "[\"\\uD800\\U0041\"]", "expected \\u", 9},
      {"trail not a surrogate", "[\"\\uD800\\u0041\"]", "invalid UTF-16 trail surrogate", 15},
      {"trail is a lead", "[\"\\uD800\\uD800\"]", "invalid UTF-16 trail surrogate", 15},
      {"bad hex in trail", "[\"\\uD800\\u00z0\"]", "invalid character in unicode escape", 14},
      {"bad key", "{\"a\\qb\":1}", "invalid object key", 5},
      {"bad key after members", "{\"a\":1,\n\"\\uD800x\":2}", "invalid object key", 8},
      // Counted over the text copy, where the escape before the error is already a line feed.
      {"escaped line feed before the error", "[\"a\\nb\x01\"]",
       "illegal unprintable codepoint in string: 1", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sajson::document doc = parseText(c.text);
    ASSERT_FALSE(doc.is_valid());
    EXPECT_EQ(c.message, doc.get_error_message());
    EXPECT_EQ(c.column, doc.get_error_column());
  }
}

namespace {

/// n plain bytes, the quote and backslash excepted, among them DEL and high bytes.
std::string plainBytes(size_t n, size_t seed) {
  static const char kinds[] = "az AZ09~!#\x7f\x80\xc3\xa9\xff/'";
  std::string s;
  for (size_t k = 0; k < n; ++k) {
    s += kinds[(k + seed) % (sizeof kinds - 1)];
  }
  return s;
}

}  // namespace

// The scanners read 16 bytes at a time where they can: the quote, an escape and a control byte
// at every offset of a string's first three blocks, in strings with and without an escape
// before them, near the end of the text and far from it.
TEST(StringsTest, SpecialBytesAtEveryOffset) {
  struct Special {
    const char* name;
    std::string source;
    std::string bytes;  // empty: a control byte, which fails
  } specials[] = {
      {"closing quote", "", ""},
      {"short escape", "\\t", "\t"},
      {"unicode escape", "\\u20AC", "\xe2\x82\xac"},
      {"surrogate pair", "\\uD834\\uDD1E", "\xf0\x9d\x84\x9e"},
      {"control byte", "\x01", ""},
  };
  for (size_t offset = 0; offset <= 48; ++offset) {
    for (const Special& special : specials) {
      for (const std::string& lead : {std::string(), std::string("\\n")}) {
        for (const std::string& padding : {std::string(), std::string(40, ' ')}) {
          const bool control = special.source == "\x01";
          const std::string before = plainBytes(offset, offset);
          const std::string after = special.source.empty() ? "" : plainBytes(20, offset + 3);
          const std::string source = lead + before + special.source + after;
          SCOPED_TRACE(std::string(special.name) + " after " + std::to_string(offset) + " bytes" +
                       (lead.empty() ? "" : ", behind an escape") +
                       (padding.empty() ? "" : ", padded"));
          const sajson::document doc = parseText("[\"" + source + "\"" + padding + "]");
          if (control) {
            ASSERT_FALSE(doc.is_valid());
            EXPECT_EQ("illegal unprintable codepoint in string: 1", doc.get_error_message());
            // The escaped line feed before it, if any, counts as a line break.
            EXPECT_EQ(lead.empty() ? 1u : 2u, doc.get_error_line());
            EXPECT_EQ(lead.empty() ? 3 + offset : 2 + offset, doc.get_error_column());
            continue;
          }
          ASSERT_TRUE(doc.is_valid()) << doc.get_error_message();
          const std::string expected = (lead.empty() ? "" : "\n") + before + special.bytes + after;
          EXPECT_EQ(expected, doc.get_root().get_array_element(0).as_string());

          const sajson::document object = parseText("{\"" + source + "\"" + padding + ":0}");
          ASSERT_TRUE(object.is_valid());
          const sajson::string key = object.get_root().get_object_key(0);
          EXPECT_EQ(expected, std::string(key.data(), key.length()));
        }
      }
    }
  }
}
