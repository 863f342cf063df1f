// Document and value model: element words, the tape's bounds, key order, lookup and the views.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "sajson.h"
#include "sajson_test_util.h"

using sajson::make_element;
using sajson_test::parseText;
using sajson_test::TapeParse;

namespace {

/// The value as JSON text, members in index (key) order, doubles as a stream prints them.
std::string describe(const sajson::value& v) {
  // Only the two container cases fill this; the scalar cases return directly. Containers recurse
  // into each child, so one comparison covers the whole tree. Strings and keys go in unescaped,
  // which is enough for comparing but gives valid JSON only while they hold no quotes, backslashes
  // or control bytes.
  std::string out;
  switch (v.get_type()) {
    case sajson::TYPE_INTEGER:
      return std::to_string(v.get_integer_value());
    case sajson::TYPE_DOUBLE: {
      // The stream's default format keeps six significant digits and drops a trailing ".0": 1.5
      // prints as 1.5, but 2.0 would print as 2 and look like an integer. Cases compared through
      // this text need doubles with a short fraction.
      std::ostringstream number;
      number << v.get_double_value();
      return number.str();
    }
    case sajson::TYPE_NULL:
      return "null";
    case sajson::TYPE_FALSE:
      return "false";
    case sajson::TYPE_TRUE:
      return "true";
    case sajson::TYPE_STRING:
      return "\"" + v.as_string() + "\"";
    case sajson::TYPE_ARRAY:
      for (size_t k = 0; k < v.get_length(); ++k) {
        out += (k ? "," : "") + describe(v.get_array_element(k));
      }
      return "[" + out + "]";
    case sajson::TYPE_OBJECT:
      for (size_t k = 0; k < v.get_length(); ++k) {
        const sajson::string key = v.get_object_key(k);
        // Built from pointer and length, so a NUL byte inside a key would not cut it short.
        out += (k ? ",\"" : "\"") + std::string(key.data(), key.length()) +
               "\":" + describe(v.get_object_value(k));
      }
      return "{" + out + "}";
  }
  // Reached only for a type outside the eight above; the odd text then makes the comparison fail.
  return "?";
}

}  // namespace

// The type and the value of an element word never spill into each other: every type with
// the smallest and largest values, the root marker among them, and the two fields together
// fill the word.
TEST(ModelTest, ElementWordsKeepTypeAndValueApart) {
  // The value takes the low TYPE_SHIFT bits and the type the TYPE_BITS above them. The sum must be
  // the full width of size_t, with neither an unused bit nor an overlap.
  EXPECT_EQ(sizeof(size_t) * CHAR_BIT, sajson::TYPE_SHIFT + sajson::TYPE_BITS);
  EXPECT_EQ((size_t(1) << sajson::TYPE_BITS) - 1, sajson::TYPE_MASK);
  EXPECT_EQ((size_t(1) << sajson::TYPE_SHIFT) - 1, sajson::VALUE_MASK);
  const sajson::type types[] = {sajson::TYPE_INTEGER, sajson::TYPE_DOUBLE, sajson::TYPE_NULL,
                                sajson::TYPE_FALSE,   sajson::TYPE_TRUE,   sajson::TYPE_STRING,
                                sajson::TYPE_ARRAY,   sajson::TYPE_OBJECT};
  // 0x123456789 needs 33 bits, so a value cut to 32 bits on its way through the word would come
  // back different.
  const size_t values[] = {0, 1, 0x123456789, sajson::VALUE_MASK - 1, sajson::ROOT_MARKER};
  for (sajson::type t : types) {
    EXPECT_LE(static_cast<size_t>(t), sajson::TYPE_MASK);
    for (size_t v : values) {
      SCOPED_TRACE(std::to_string(t) + ", " + std::to_string(v));
      const size_t element = make_element(t, v);
      EXPECT_EQ(t, sajson::get_element_type(element));
      EXPECT_EQ(v, sajson::get_element_value(element));
    }
  }
}

// A tape has as many words as the text has bytes; the densest documents fill it and the parser
// writes nothing past it. What is read back through the values is what the text says.
TEST(ModelTest, DensestDocumentsFitTheTape) {
  struct Case {
    const char* name;
    const char* text;
    const char* read;  // describe() of the root
  } cases[] = {
      {"one digit, three words", "[0]", "[0]"},
      {"one empty string, four words", "[\"\"]", "[\"\"]"},
      {"two empty strings, seven words", "[\"\",\"\"]", "[\"\",\"\"]"},
      {"digits", "[1,2,3,4]", "[1,2,3,4]"},
      {"nested empty arrays", "[[[]]]", "[[[]]]"},
      {"empty key, empty string", "{\"\":\"\"}", "{\"\":\"\"}"},
      {"empty objects in an array", "[{},{}]", "[{},{}]"},
      {"literals", "[null,true,false]", "[null,true,false]"},
      {"integer and string", "[7,\"ab\"]", "[7,\"ab\"]"},
      {"members in key order", "{\"b\":1,\"a\":2}", "{\"a\":2,\"b\":1}"},
      {"negative integers", "[-1,-20]", "[-1,-20]"},
      {"doubles", "[1.5,-0.25]", "[1.5,-0.25]"},
      {"mixed nesting", "{\"x\":[{\"\":0}],\"\":[]}", "{\"\":[],\"x\":[{\"\":0}]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapeParse p(c.text);
    ASSERT_TRUE(p.doc.is_valid()) << p.doc.get_error_message();
    // Checked apart from the values: a write past the tape's end could leave everything read back
    // through the root correct.
    EXPECT_TRUE(p.guardsIntact());
    EXPECT_EQ(c.read, describe(p.doc.get_root()));
  }
}

// Length decides first, and bytes only break ties. In the unsigned case all three keys are two
// bytes long, so their first bytes decide: 0x41, 0x61, 0xC3. Compared as signed char, 0xC3 would
// be negative and wrongly come first.
TEST(ModelTest, KeyOrder) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> keys;  // in index order
  } cases[] = {
      {"shorter first", "{\"b\":1,\"aa\":2,\"a\":3}", {"a", "b", "aa"}},
      {"length before bytes", "{\"ab\":1,\"z\":2}", {"z", "ab"}},
      {"unsigned bytes",
       "{\"\xc3\xa9\":1,\"a~\":2,\"A\\u0000\":3}",
       {std::string("A\0", 2), "a~", "\xc3\xa9"}},
      {"escaped keys sort unescaped", "{\"\\u0062\":1,\"a\":2,\"\":3}", {"", "a", "b"}},
      {"nested objects sorted too", "{\"x\":{\"d\":1,\"c\":2}}", {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sajson::document doc = parseText(c.text);
    ASSERT_TRUE(doc.is_valid()) << doc.get_error_message();
    const sajson::value root = doc.get_root();
    // Stops the test on a wrong count, so that the loop never asks for a key index the object does
    // not have.
    ASSERT_EQ(c.keys.size(), root.get_length());
    for (size_t k = 0; k < c.keys.size(); ++k) {
      const sajson::string key = root.get_object_key(k);
      EXPECT_EQ(c.keys[k], std::string(key.data(), key.length()));
    }
  }
  // The table looks only at the root's keys, so the nested object is read here. Its source order
  // is d, c; after sorting, index 0 must hold c together with its value 2, which shows that values
  // move with their keys.
  const sajson::document doc = parseText("{\"x\":{\"d\":1,\"c\":2}}");
  const sajson::value inner = doc.get_root().get_object_value(0);
  EXPECT_EQ("c", std::string(inner.get_object_key(0).data(), 1));
  EXPECT_EQ(2, inner.get_object_value(0).get_integer_value());
}

TEST(ModelTest, FindObjectKey) {
  const sajson::document doc =
      parseText("{\"b\":1,\"aa\":2,\"a\":3,\"ab\":4,\"\\u0063\":5,\"\":6}");
  ASSERT_TRUE(doc.is_valid());
  const sajson::value root = doc.get_root();
  ASSERT_EQ(6u, root.get_length());
  struct Case {
    const char* key;
    int value;  // 0: not found
  } cases[] = {
      {"a", 3}, {"b", 1},  {"aa", 2},  {"ab", 4}, {"c", 5},  {"", 6},
      {"A", 0}, {"AA", 0}, {"abc", 0}, {"d", 0},  {"ba", 0}, {"\\u0063", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const size_t index = root.find_object_key(sajson::literal(c.key));
    if (c.value == 0) {
      // A missing key is reported as the member count, one past the last valid index, so callers
      // must compare before using the result.
      EXPECT_EQ(root.get_length(), index);
    } else {
      ASSERT_LT(index, root.get_length());
      EXPECT_EQ(c.value, root.get_object_value(index).get_integer_value());
    }
  }
  const sajson::document three = parseText("{\"b\":1,\"aa\":2,\"a\":3}");
  EXPECT_EQ(2u, three.get_root().find_object_key(sajson::literal("aa")));
  EXPECT_EQ(2, three.get_root().get_object_value(2).get_integer_value());
  // A key that is not NUL-terminated and contains a NUL byte.
  const sajson::document nul = parseText("{\"a\\u0000b\":7}");
  // The second key differs only after the NUL and the third is a prefix ending before it. A
  // comparison that stopped at NUL, or ignored length, would match them; both must give 1, the
  // member count.
  EXPECT_EQ(0u, nul.get_root().find_object_key(sajson::string("a\0b", 3)));
  EXPECT_EQ(1u, nul.get_root().find_object_key(sajson::string("a\0c", 3)));
  EXPECT_EQ(1u, nul.get_root().find_object_key(sajson::string("a", 1)));
}

TEST(ModelTest, EmptyContainersAndDuplicateKeys) {
  const sajson::document array = parseText("[]");
  EXPECT_EQ(0u, array.get_root().get_length());
  const sajson::document object = parseText(" {} ");
  EXPECT_EQ(0u, object.get_root().get_length());
  // With no members the not-found result is 0, which looks like a first index but equals the
  // length.
  EXPECT_EQ(0u, object.get_root().find_object_key(sajson::literal("a")));

  const sajson::document dup = parseText("{\"k\":1,\"k\":2}");
  ASSERT_EQ(2u, dup.get_root().get_length());
  // Which of two equal keys is found is left open. The other one sits at 1 - index, and the sum 1
  // + 2 = 3 proves that both members were kept, each with its own value.
  const size_t index = dup.get_root().find_object_key(sajson::literal("k"));
  ASSERT_LT(index, 2u);
  const int found = dup.get_root().get_object_value(index).get_integer_value();
  EXPECT_TRUE(found == 1 || found == 2);
  const int other = dup.get_root().get_object_value(1 - index).get_integer_value();
  EXPECT_EQ(3, found + other);
}

TEST(ModelTest, ValuesAndTypes) {
  const sajson::document doc = parseText("[1,-2.5,null,false,true,\"\",\"a\\tb\",[[]],{\"k\":{}}]");
  ASSERT_TRUE(doc.is_valid());
  const sajson::value root = doc.get_root();
  EXPECT_EQ(6, root.get_type());
  ASSERT_EQ(9u, root.get_length());
  // The numbers are part of the interface: callers compare get_type() with them.
  const struct {
    sajson::type type;
    int number;
  } types[] = {{sajson::TYPE_INTEGER, 0}, {sajson::TYPE_DOUBLE, 1}, {sajson::TYPE_NULL, 2},
               {sajson::TYPE_FALSE, 3},   {sajson::TYPE_TRUE, 4},   {sajson::TYPE_STRING, 5},
               {sajson::TYPE_STRING, 5},  {sajson::TYPE_ARRAY, 6},  {sajson::TYPE_OBJECT, 7}};
  for (size_t k = 0; k < 9; ++k) {
    EXPECT_EQ(types[k].type, root.get_array_element(k).get_type()) << k;
    // Compared with the plain number as well, since renumbering the enumerators would pass the
    // check by name.
    EXPECT_EQ(types[k].number, root.get_array_element(k).get_type()) << k;
  }
  EXPECT_EQ(1, root.get_array_element(0).get_integer_value());
  EXPECT_EQ(-2.5, root.get_array_element(1).get_double_value());
  EXPECT_EQ("", root.get_array_element(5).as_string());
  // The source text holds a backslash and a t; the value read back holds a single tab byte.
  EXPECT_EQ("a\tb", root.get_array_element(6).as_string());
  EXPECT_EQ(1u, root.get_array_element(7).get_length());
  EXPECT_EQ(0u, root.get_array_element(7).get_array_element(0).get_length());
  EXPECT_EQ(sajson::TYPE_OBJECT, root.get_array_element(8).get_object_value(0).get_type());
}

TEST(ModelTest, FailedParse) {
  const sajson::document doc = parseText("[1,");
  EXPECT_FALSE(doc.is_valid());
  // 2 is TYPE_NULL: a failed parse still has a root that can be asked for its type.
  EXPECT_EQ(2, doc.get_root().get_type());
  EXPECT_EQ("unexpected end of input", doc.get_error_message());

  const sajson::document ok = parseText("[1]");
  EXPECT_TRUE(ok.is_valid());
  EXPECT_EQ("", ok.get_error_message());
  // Zero stands for no error, as reported lines and columns count from 1.
  EXPECT_EQ(0u, ok.get_error_line());
  EXPECT_EQ(0u, ok.get_error_column());
}

TEST(ModelTest, DocumentOwnsACopyOfTheText) {
  std::string text = "{\"key\":\"value\"}";
  const sajson::document doc = parseText(text);
  // Overwrites the caller's bytes after the parse. The key and the string value must both still
  // read as before, so neither may point into this string.
  text.assign(text.size(), 'x');
  const sajson::value root = doc.get_root();
  EXPECT_EQ(0u, root.find_object_key(sajson::literal("key")));
  EXPECT_EQ("value", root.get_object_value(0).as_string());

  sajson::document moved(parseText("[\"kept\"]"));
  sajson::document target(std::move(moved));
  // Reading the source after the move is intended: it must report itself invalid, while the target
  // takes over the parsed content.
  EXPECT_FALSE(moved.is_valid());
  ASSERT_TRUE(target.is_valid());
  EXPECT_EQ("kept", target.get_root().get_array_element(0).as_string());
}

TEST(ModelTest, SharedTextCopy) {
  sajson::mutable_string_view view(sajson::literal("abc"));
  EXPECT_EQ(3u, view.get_length());
  EXPECT_EQ(0, std::memcmp("abc", view.get_data(), 3));
  {
    // Copying a view shares the buffer instead of duplicating it, hence the equal pointers and the
    // write below showing through the first view.
    sajson::mutable_string_view copy(view);
    EXPECT_EQ(view.get_data(), copy.get_data());
    copy.get_data()[0] = 'x';
  }
  // Read after the copy is gone: its destruction must not free a buffer that another view still
  // holds.
  EXPECT_EQ('x', view.get_data()[0]);

  sajson::refcount counter;
  EXPECT_EQ(1u, counter.count());
  {
    // Both objects see one shared count, which rises to 2 with the copy and falls back to 1 when
    // the copy leaves its scope.
    sajson::refcount second(counter);
    EXPECT_EQ(2u, counter.count());
    EXPECT_EQ(2u, second.count());
  }
  EXPECT_EQ(1u, counter.count());
}

TEST(ModelDeathTest, WrongTypeAborts) {
  const sajson::document doc = parseText("[\"s\",1]");
  const sajson::value root = doc.get_root();
  // Each statement runs in a child process, so the abort leaves this one and its document intact.
  // The pattern is a regular expression matched against the child's error output, hence the
  // escaped parentheses and bars.
  EXPECT_DEATH(root.as_string(), "expected == get_type\\(\\)");
  EXPECT_DEATH(root.get_array_element(0).get_length(),
               "e1 == get_type\\(\\) \\|\\| e2 == get_type\\(\\)");
  EXPECT_DEATH(root.find_object_key(sajson::literal("a")), "expected == get_type\\(\\)");
  EXPECT_DEATH(root.get_object_value(0), "expected == get_type\\(\\)");
  // Numbers are not converted on reading: an integer asked for as a double aborts too.
  EXPECT_DEATH(root.get_array_element(1).get_double_value(), "expected == get_type\\(\\)");
  EXPECT_DEATH(root.get_array_element(0).get_integer_value(), "expected == get_type\\(\\)");
}

// Keys of equal length from 8 bytes on, which are compared a word at a time: two keys that differ
// in one position sort by that byte as unsigned (memcmp order), whichever word and byte of it
// holds the difference, and each is found by its own bytes only.
TEST(ModelTest, LongKeysDifferingInOnePosition) {
  // Lengths at and around multiples of eight: whole words only, one byte over, and one byte short
  // of the next word.
  for (size_t length : {8, 9, 15, 16, 17, 23, 24, 31, 33}) {
    std::string base;
    for (size_t k = 0; k < length; ++k) {
      base += static_cast<char>('a' + k % 26);
    }
    for (size_t position = 0; position < length; ++position) {
      // 'A' below the letters; 0x80 above them and above 0x7f as unsigned bytes.
      for (const std::string& pair : {std::string("A"), std::string("\x7f\x80", 2)}) {
        std::string low = base;
        std::string high = base;
        // A single byte goes into the low key, and the high one keeps its letter: 0x41 against
        // 0x61 or more. A pair fills both keys: 0x7f against 0x80, which a signed comparison would
        // put the other way round.
        if (pair.size() == 1) {
          low[position] = pair[0];
        } else {
          low[position] = pair[0];
          high[position] = pair[1];
        }
        SCOPED_TRACE(std::to_string(length) + " bytes, differing at " + std::to_string(position));
        // Both source orders are tried, so that a parser that left members as written would fail
        // one of them. The low key carries 1 and the high key 2 either way.
        for (bool lowFirst : {true, false}) {
          const std::string text = lowFirst ? "{\"" + low + "\":1,\"" + high + "\":2}"
                                            : "{\"" + high + "\":2,\"" + low + "\":1}";
          const sajson::document doc = parseText(text);
          ASSERT_TRUE(doc.is_valid()) << doc.get_error_message();
          const sajson::value root = doc.get_root();
          const sajson::string first = root.get_object_key(0);
          EXPECT_EQ(low, std::string(first.data(), first.length()));
          EXPECT_EQ(1, root.get_object_value(0).get_integer_value());
          EXPECT_EQ(0u, root.find_object_key(sajson::string(low.data(), low.size())));
          EXPECT_EQ(1u, root.find_object_key(sajson::string(high.data(), high.size())));
          std::string other = base;
          // '~' is 0x7e, a byte neither key has at this position, so this key matches both
          // everywhere else. Finding it would mean that the position was not compared; 2 is the
          // member count, meaning not found.
          other[position] = '~';
          EXPECT_EQ(2u, root.find_object_key(sajson::string(other.data(), other.size())));
        }
      }
    }
  }
}
