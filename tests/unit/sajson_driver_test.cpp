// Parser driver: structure, errors with their lines and columns, nesting and bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sajson.h"
#include "sajson_test_util.h"

using sajson_test::parseText;

namespace {

// One malformed text with the exact failure expected for it. The name only labels the case in test
// output. Line and column both count from 1, and an error at the end of the text is placed one
// past its last byte.
struct ErrorCase {
  const char* name;
  std::string text;
  const char* message;
  size_t line;
  size_t column;
};

// Parses each text and compares the whole error report. The count is passed separately because an
// array argument decays to a pointer, which does not carry its size.
void expectErrors(const ErrorCase* cases, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const ErrorCase& c = cases[k];
    SCOPED_TRACE(c.name);
    const sajson::document doc = parseText(c.text);
    // A fatal assertion returns from this helper, so the first text that is wrongly accepted also
    // ends the run for the cases after it. The error getters below are thus read only from a
    // failed document.
    ASSERT_FALSE(doc.is_valid());
    EXPECT_EQ(c.message, doc.get_error_message());
    EXPECT_EQ(c.line, doc.get_error_line());
    EXPECT_EQ(c.column, doc.get_error_column());
    // A failed document still has a root that can be queried, and it must read as null rather than
    // as a partly built tree.
    EXPECT_EQ(sajson::TYPE_NULL, doc.get_root().get_type());
  }
}

}  // namespace

TEST(DriverTest, Errors) {
  const ErrorCase cases[] = {
      {"empty", "", "no root element", 1, 1},
      {"spaces", "   ", "no root element", 1, 4},
      {"line feeds", "\n\n", "no root element", 3, 1},
      {"number root", "5", "document root must be object or array", 1, 1},
      {"null root", " null", "document root must be object or array", 1, 2},
      {"string root", "\"a\"", "document root must be object or array", 1, 1},
      {"byte-order mark", "\xef\xbb\xbf{}", "document root must be object or array", 1, 1},
      {"trailing garbage", "[] x", "expected end of input", 1, 4},
      {"second root", "{}{}", "expected end of input", 1, 3},
      {"leading comma", "[,1]", "cannot parse unknown value", 1, 2},
      {"double comma", "[1,,2]", "cannot parse unknown value", 1, 4},
      {"unknown value", "[x]", "cannot parse unknown value", 1, 2},
      {"missing comma", "[1 2]", "expected ,", 1, 4},
      {"wrong closer after item", "[1}", "expected ,", 1, 3},
      {"string then end", "[\"a\"", "expected ,", 1, 5},
      {"null then end", "[null", "expected ,", 1, 6},
      {"member then end", "{\"a\":true", "expected ,", 1, 10},
      {"member missing comma", "{\"a\":1 \"b\":2}", "expected ,", 1, 8},
      {"open bracket", "[", "unexpected end of input", 1, 2},
      {"after comma", "[1,", "unexpected end of input", 1, 4},
      {"after colon", "{\"a\":", "unexpected end of input", 1, 6},
      {"open brace", "{", "object key must be quoted", 1, 2},
      {"after member comma", "{\"a\":1,", "object key must be quoted", 1, 8},
      {"number key", "{1:2}", "object key must be quoted", 1, 2},
      {"bare key", "{a:2}", "object key must be quoted", 1, 2},
      {"missing colon", "{\"a\" 1}", "expected :", 1, 6},
      {"key then end", "{\"a\"", "expected :", 1, 5},
      {"bracket as member value", "{\"a\":]", "expected }", 1, 6},
      {"brace in array", "[}", "expected ]", 1, 2},
      {"brace after item", "[1,}", "expected ]", 1, 4},
      {"member without value", "{\"a\":}", "cannot parse unknown value", 1, 6},
      {"second member without value", "{\"a\":1,\"b\":}", "cannot parse unknown value", 1, 12},
      {"bad key", "{\"a\tb\":1}", "invalid object key", 1, 4},
      {"unterminated key", "{\"ab", "invalid object key", 1, 5},
      {"bad escape in key", "{\"a\\qb\":1}", "invalid object key", 1, 5},
      {"CR LF and CR", "[1,\r\n2,\rx]", "cannot parse unknown value", 3, 1},
      {"LF CR is two breaks", "[1,\n\rx]", "cannot parse unknown value", 3, 1},
      {"tab counts one column", "[\t\tx]", "cannot parse unknown value", 1, 4},
      {"UTF-8 bytes count one column each", "[\"\xc3\xa9\", x]", "cannot parse unknown value", 1,
       8},
      {"deep error", "[[[{\"a\":[1,\n2 3]}]]]", "expected ,", 2, 3},
      // The escaped line feed has been unescaped in place when the error is counted.
      {"escaped line break counts", "[\"a\\nb\",\nx]", "cannot parse unknown value", 3,
       1},  // A single space is the last byte: the byte after it is past the text.
      {"space after bracket at end", "[ ", "unexpected end of input", 1, 3},
      {"space after comma at end", "[1, ", "unexpected end of input", 1, 5},
      {"space after colon at end", "{\"a\": ", "unexpected end of input", 1, 7},
      {"space after item at end", "[1 ", "expected ,", 1, 4},
      {"space after literal at end", "[true ", "expected ,", 1, 7},
      {"space after key at end", "{\"a\" ", "expected :", 1, 6},
      {"space after brace at end", "{ ", "object key must be quoted", 1, 3},
      {"space after member comma at end", "{\"a\":1, ", "object key must be quoted", 1, 9},
  };
  expectErrors(cases, sizeof cases / sizeof cases[0]);
}

// Accepted texts, first by the size of the root and then by reading values deep inside a nested
// one. A single trailing comma is allowed in arrays and objects and adds no element: "[1,]" has
// length 1.
TEST(DriverTest, ValidStructure) {
  struct Case {
    const char* name;
    const char* text;
    // Number of direct elements or members of the root, not bytes; nested content is not counted.
    size_t length;
  } cases[] = {
      {"empty array", "[]", 0},
      {"empty object", "{}", 0},
      {"whitespace around", " \t\r\n[ ]\n\r\t ", 0},
      {"whitespace inside", "{ \"a\" : 1 , \"b\" :\n[ ] }", 2},
      {"trailing comma in array", "[1,]", 1},
      {"trailing comma in object", "{\"a\":1,}", 1},
      {"nested", "[[1,[2]],{\"a\":{\"b\":[]}},3]", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sajson::document doc = parseText(c.text);
    ASSERT_TRUE(doc.is_valid()) << doc.get_error_message();
    EXPECT_EQ(c.length, doc.get_root().get_length());
  }
  // The explicit length of 5 keeps the NUL and the x in the string; without it the constructor
  // would stop at the NUL and only "[1]" would be tested. What follows the NUL does not make the
  // document invalid, unlike the x in "[] x" above.
  EXPECT_TRUE(parseText(std::string("[1]\0x", 5)).is_valid());

  const sajson::document doc = parseText("[[1,[2]],{\"a\":{\"b\":[true]}},3]");
  const sajson::value root = doc.get_root();
  // Element 0 of the root is [1,[2]], its element 1 is [2], and element 0 of that is the number 2.
  EXPECT_EQ(
      2, root.get_array_element(0).get_array_element(1).get_array_element(0).get_integer_value());
  // Object values are fetched by position, not by key: value 0 is first that of "a", then that of
  // "b", whose array holds true.
  EXPECT_EQ(sajson::TYPE_TRUE, root.get_array_element(1)
                                   .get_object_value(0)
                                   .get_object_value(0)
                                   .get_array_element(0)
                                   .get_type());
  EXPECT_EQ(3, root.get_array_element(2).get_integer_value());
}

// Nests 100000 levels, a depth at which one call frame per level could exhaust the call stack. The
// checks walk down with a loop for the same reason.
TEST(DriverTest, DeepNesting) {
  const size_t depth = 100000;
  const std::string text = std::string(depth, '[') + std::string(depth, ']');
  const sajson::document doc = parseText(text);
  ASSERT_TRUE(doc.is_valid());
  sajson::value v = doc.get_root();
  // Starts at 1 because the root is already the first level. After depth - 1 steps v is the
  // innermost array, the only one that is empty.
  for (size_t k = 1; k < depth; ++k) {
    ASSERT_EQ(1u, v.get_length());
    v = v.get_array_element(0);
    ASSERT_EQ(sajson::TYPE_ARRAY, v.get_type());
  }
  EXPECT_EQ(0u, v.get_length());

  // The same depth through objects, where each level also has a key; the innermost value is the
  // number 1.
  std::string objects;
  for (size_t k = 0; k < depth; ++k) {
    objects += "{\"a\":";
  }
  objects += "1" + std::string(depth, '}');
  const sajson::document nested = parseText(objects);
  ASSERT_TRUE(nested.is_valid());

  const sajson::document unclosed = parseText(std::string(depth, '['));
  EXPECT_EQ("unexpected end of input", unclosed.get_error_message());
  // All the brackets are consumed before the error, so it lies one past them, at column 100001.
  EXPECT_EQ(depth + 1, unclosed.get_error_column());
}

// Every proper prefix of a valid document is malformed; the stack then runs into the output
// region, which must stay inside the tape (the sanitizer builds check it).
TEST(DriverTest, EveryPrefixFails) {
  // Each text must end with the bracket or brace that closes its root. With a trailing space, for
  // instance, the longest proper prefix would itself be valid and the test would fail. The parser
  // also accepts the forms "1." and "-" used here.
  const char* documents[] = {
      "[0]",
      "[\"\"]",
      "[[\"\"]]",
      "{\"\":\"\"}",
      "{\"a\":[1,{\"b\":\"\\u00e9\"}],\"c\":-1.5e3}",
      "[1,22,333,\"x\",\"yy\",[],{},[[]],null,true,false,1.,-,\"\\n\"]",
      "{\"\":{\"\":{\"\":[\"\",\"\",\"\"]}}}",
  };
  for (const char* d : documents) {
    const std::string full(d);
    SCOPED_TRACE(full);
    // The full text has to parse first, or the failures of its prefixes would prove nothing about
    // where it was cut.
    ASSERT_TRUE(parseText(full).is_valid());
    // Runs from the empty text to the text without its last byte, so cuts also fall inside keys,
    // literals, numbers and escapes.
    for (size_t n = 0; n < full.size(); ++n) {
      const sajson::document doc = parseText(full.substr(0, n));
      EXPECT_FALSE(doc.is_valid()) << n;
      EXPECT_FALSE(doc.get_error_message().empty());
    }
  }
}

// A run of whitespace or a string's bytes that goes on to the end of the text, of every length up
// to three blocks: the wide scans stop short of the end and the rest must find it.
TEST(DriverTest, RunsToTheEndOfTheText) {
  // 48 is three blocks of 16, so every remainder after the last whole block occurs, including
  // none.
  for (size_t length = 0; length <= 48; ++length) {
    SCOPED_TRACE(std::to_string(length) + " bytes");
    const sajson::document blank = parseText("[1," + std::string(length, ' '));
    ASSERT_FALSE(blank.is_valid());
    EXPECT_EQ("unexpected end of input", blank.get_error_message());
    // "[1," takes three bytes, so with 16 spaces the end is at column 20.
    EXPECT_EQ(4 + length, blank.get_error_column());

    // An unterminated string value reports the end of the input, whereas an unterminated key is
    // reported as an invalid object key.
    const sajson::document string = parseText("[\"" + std::string(length, 'a'));
    ASSERT_FALSE(string.is_valid());
    EXPECT_EQ("unexpected end of input", string.get_error_message());
    EXPECT_EQ(3 + length, string.get_error_column());

    const sajson::document after =
        parseText("[\"" + std::string(length, 'a') + "\"" + std::string(length, ' '));
    ASSERT_FALSE(after.is_valid());
    EXPECT_EQ("expected ,", after.get_error_message());
    // Bracket and quotes take three bytes and the two runs take length each: for 16 that is 35
    // bytes, and the error is at column 36.
    EXPECT_EQ(4 + 2 * length, after.get_error_column());
  }
}

// Whitespace is skipped 16 bytes at a time where 16 remain: runs of every length up to three
// blocks, of each whitespace byte and of mixed ones, at every place of the structure, and the
// column of an error after a run.
TEST(DriverTest, LongWhitespaceRuns) {
  for (size_t length = 0; length <= 48; ++length) {
    for (const std::string& kinds : {std::string(" "), std::string("\t"), std::string("\n"),
                                     std::string("\r"), std::string(" \t\r\n")}) {
      std::string run;
      for (size_t k = 0; k < length; ++k) {
        // Cycles through the bytes of kinds, so a mixed run of six is space, tab, CR, LF, space,
        // tab.
        run += kinds[k % kinds.size()];
      }
      SCOPED_TRACE(std::to_string(length) + " bytes of " + kinds);
      // The run stands in every gap between tokens and also before and after the root, so one text
      // covers each place where whitespace is skipped.
      const std::string text = run + "{" + run + "\"a\"" + run + ":" + run + "[" + run + "1" + run +
                               "," + run + "2" + run + "]" + run + "," + run + "\"b\"" + run + ":" +
                               run + "null" + run + "}" + run;
      const sajson::document doc = parseText(text);
      ASSERT_TRUE(doc.is_valid()) << doc.get_error_message();
      ASSERT_EQ(2u, doc.get_root().get_length());
      EXPECT_EQ(2, doc.get_root().get_object_value(0).get_array_element(1).get_integer_value());

      const sajson::document bad = parseText("[" + run + "x" + run + "]");
      ASSERT_FALSE(bad.is_valid());
      EXPECT_EQ("cannot parse unknown value", bad.get_error_message());
      // Only spaces and tabs keep the error on the first line, one column per byte: after the
      // bracket and 16 of them, x is at column 18. Line breaks would move the line and restart the
      // column.
      if (kinds == " " || kinds == "\t") {
        EXPECT_EQ(1u, bad.get_error_line());
        EXPECT_EQ(2 + length, bad.get_error_column());
      }
    }
  }
}

// A text handed over with mutable_string_view::adopt is parsed where it lies: strings are
// unescaped in the caller's buffer, and the document releases it.
TEST(DriverTest, AdoptedTextParsedInPlace) {
  // In the raw string \t is a backslash and a t, so the parser has an escape to shorten.
  const std::string json = R"({"a": ["x\ty", "plain"]})";
  // Ownership passes on with adopt, so this test must not delete the buffer. The extra byte holds
  // the terminator, which the length given to adopt leaves out.
  char* buffer = new char[json.size() + 1];
  std::memcpy(buffer, json.c_str(), json.size() + 1);
  const sajson::document doc =
      sajson::parse(sajson::mutable_string_view::adopt(buffer, json.size()));
  ASSERT_TRUE(doc.is_valid()) << doc.get_error_message();
  const sajson::value array = doc.get_root().get_object_value(0);
  const sajson::string escaped = array.get_array_element(0).as_string_view();
  EXPECT_EQ(std::string(escaped.data(), escaped.length()), "x\ty");
  // The string's data must point into the caller's buffer, which shows that the unescaped text was
  // not copied elsewhere. The buffer is still alive because doc is.
  EXPECT_GE(escaped.data(), buffer);
  EXPECT_LT(escaped.data(), buffer + json.size());
  EXPECT_EQ(array.get_array_element(1).as_string(), "plain");

  // The same errors as for a copied text.
  const std::string broken = "[1,";
  // A fresh buffer is needed, since the first one now belongs to doc.
  char* other = new char[broken.size() + 1];
  std::memcpy(other, broken.c_str(), broken.size() + 1);
  const sajson::document failed =
      sajson::parse(sajson::mutable_string_view::adopt(other, broken.size()));
  const sajson::document copied = parseText(broken);
  ASSERT_FALSE(failed.is_valid());
  EXPECT_EQ(failed.get_error_message(), copied.get_error_message());
  EXPECT_EQ(failed.get_error_column(), copied.get_error_column());
}
