// Literals and numbers: the integer/double switch, bit-exact doubles, the power-of-ten table,
// the loose grammar, the values mended where the digit steps overflow, and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "sajson.h"
#include "sajson_test_util.h"

using sajson_test::bits;
using sajson_test::parseText;

namespace {

const double inf = std::numeric_limits<double>::infinity();

/// Parses "[" + number + "]" and returns its only item.
struct Number {
  explicit Number(const std::string& text) : doc(parseText("[" + text + "]")) {}
  bool valid() const { return doc.is_valid() && doc.get_root().get_length() == 1; }
  sajson::value item() const { return doc.get_root().get_array_element(0); }
  sajson::document doc;
};

/// The value the digit steps give: every digit folded in by a rounded multiply and a rounded
/// add (volatile keeps them apart), then one multiply by the nearest power of ten.
double digitSteps(const std::string& digits, int exponent, bool fused = false) {
  volatile double d = 0.0;
  for (char c : digits) {
    if (fused) {
      d = std::fma(d, 10.0, c - '0');
    } else {
      volatile double product = d * 10.0;
      d = product + (c - '0');
    }
  }
  if (exponent != 0) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", exponent);
    d = d * std::strtod(text, nullptr);
  }
  return d;
}

}  // namespace

TEST(NumbersTest, PowerOfTenTableIsNearest) {
  for (int k = -323; k <= 308; ++k) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", k);
    ASSERT_EQ(bits(std::strtod(text, nullptr)), bits(sajson::parser::pow10(k))) << text;
  }
  EXPECT_EQ(1.0, sajson::parser::pow10(0));
  EXPECT_EQ(inf, sajson::parser::pow10(309));
  EXPECT_EQ(0.0, sajson::parser::pow10(-324));
}

TEST(NumbersTest, Integers) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"7", 7},
      {"007", 7},
      {"00000000001", 1},
      {"-", 0},
      {"214748355", 214748355},
      {"2147483550", 2147483550},
      {"2147483559", 2147483559},
      {"-2147483559", -2147483559},
      {"000000000002147483559", 2147483559},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Number n(c.text);
    ASSERT_TRUE(n.valid()) << n.doc.get_error_message();
    ASSERT_EQ(sajson::TYPE_INTEGER, n.item().get_type());
    EXPECT_EQ(c.value, n.item().get_integer_value());
  }
}

TEST(NumbersTest, DoublesAreBitExact) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"2147483560", 2147483560.0},
      {"2147483647", 2147483647.0},
      {"-2147483560", -2147483560.0},
      {"12345678901", 12345678901.0},
      // Sixteen digits and a point: m = 1234567890123457 times the nearest double to 0.1.
      {"123456789012345.7", 123456789012345.7},
      {"1.0", 1.0},
      {"1e2", 100.0},
      {"1E+2", 100.0},
      {"1.5e3", 1500.0},
      {"-0.0", -0.0},
      {"-.5", -0.5},
      {"1.", 1.0},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"0.1", 0.1},
      // 3 times the nearest double to 0.1: one rounding more than a correct conversion.
      {"0.3", 0.30000000000000004},
      {"1e-2", sajson::parser::pow10(-2)},
      {"1e309", inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"1e-323", 1e-323},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Number n(c.text);
    ASSERT_TRUE(n.valid()) << n.doc.get_error_message();
    ASSERT_EQ(sajson::TYPE_DOUBLE, n.item().get_type());
    EXPECT_EQ(bits(c.value), bits(n.item().get_double_value()));
  }

  EXPECT_EQ(bits(inf), bits(Number(std::string(400, '7')).item().get_double_value()));
}

TEST(NumbersTest, DoublesFollowTheDigitSteps) {
  struct Case {
    const char* text;
    const char* digits;
    int exponent;
  } cases[] = {
      {"3.14159", "314159", -5},
      {"2.718281828459045", "2718281828459045", -15},
      {"-65.613616999999977", "65613616999999977", -15},
      {"6.02214076e23", "602214076", 15},
      {"1.7976931348623157e308", "17976931348623157", 292},
      {"0.000001", "0000001", -6},
      {"12345678901234567891e-5", "12345678901234567891", -5},
      {"123456789012345678901234567890", "123456789012345678901234567890", 0},
      {"98765432109876543219876", "98765432109876543219876", 0},
      {"9007199254740993", "9007199254740993", 0},
      {"271828182845904523536028747135266249775724709369995e-50",
       "271828182845904523536028747135266249775724709369995", -50},
      {"43.420273000000009", "43420273000000009", -15},
      {"-100.12345678901234", "10012345678901234", -14},
      {"1234567.123456789", "1234567123456789", -9},
      {"9999999.999999999", "9999999999999999", -9},
      {"7.123456789012345", "7123456789012345", -15},
      {"12.5", "125", -1},
      {"123456789012345.7", "1234567890123457", -1},
      // A fused multiply-add in the steps gives 91417776.317066923.
      {"91417776.3170669074", "914177763170669074", -10},
  };
  bool fusedWouldDiffer = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double expected = digitSteps(c.digits, c.exponent);
    if (c.text[0] == '-') {
      expected = -expected;
    }
    // Near the end of the text and far from it, where numbers are read a word at a time.
    for (const std::string& padding : {std::string(), std::string(40, ' ')}) {
      const Number n(c.text + padding);
      ASSERT_TRUE(n.valid());
      ASSERT_EQ(sajson::TYPE_DOUBLE, n.item().get_type());
      EXPECT_EQ(bits(expected), bits(n.item().get_double_value()));
    }
    const double fused = digitSteps(c.digits, c.exponent, true);
    fusedWouldDiffer |= bits(fused) != bits(std::fabs(expected));
  }
  // The table holds numbers for which a fused multiply-add gives other bits.
  EXPECT_TRUE(fusedWouldDiffer);
}

// Generated numbers of every length around the points where the digits stop fitting exactly:
// integer part, fraction and exponent, leading zeros, in every position relative to the end of
// an eight-byte word.
TEST(NumbersTest, GeneratedNumbersFollowTheDigitSteps) {
  uint64_t state = 12345;
  auto next = [&state](uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % bound;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string integer(next(4) == 0 ? next(4) : 0, '0');
    const size_t integerDigits = next(24);
    for (size_t k = 0; k < integerDigits; ++k) {
      integer += static_cast<char>('0' + next(10));
    }
    std::string fraction;
    const bool hasFraction = next(3) != 0;
    if (hasFraction) {
      fraction.assign(next(3) == 0 ? next(6) : 0, '0');
      const size_t fractionDigits = next(22);
      for (size_t k = 0; k < fractionDigits; ++k) {
        fraction += static_cast<char>('0' + next(10));
      }
    }
    const int exponent = next(3) == 0 ? static_cast<int>(next(60)) - 30 : 0;
    if (integer.empty()) {
      integer = "0";
    }
    std::string text = integer;
    if (hasFraction) {
      text += "." + fraction;
    }
    if (exponent != 0) {
      text += "e" + std::to_string(exponent);
    }
    SCOPED_TRACE(text);
    const Number n(text + std::string(next(40), ' '));
    ASSERT_TRUE(n.valid());
    const sajson::value v = n.item();
    const std::string digits = integer + fraction;
    const int scale = exponent - static_cast<int>(fraction.size());
    if (v.get_type() == sajson::TYPE_INTEGER) {
      ASSERT_FALSE(hasFraction || exponent != 0);
      ASSERT_EQ(std::strtoll(text.c_str(), nullptr, 10), v.get_integer_value());
    } else {
      ASSERT_EQ(sajson::TYPE_DOUBLE, v.get_type());
      ASSERT_EQ(bits(digitSteps(digits, scale)), bits(v.get_double_value()));
    }
  }
}

// Numbers without fraction or exponent of 1 to 20 digits, with leading zeros and signs, near the
// end of the text and far from it (the shapes of up to 15 digits are read a word at a time): an
// integer exactly when the value is at most 2147483559, otherwise the digit steps' double.
TEST(NumbersTest, WholeNumbersOfEveryLength) {
  uint64_t state = 777;
  auto next = [&state](uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % bound;
  };
  std::vector<std::string> numbers = {"2147483559",       "2147483560",       "999999999999999",
                                      "9999999999999999", "9007199254740993", "10000000",
                                      "99999999",         "100000000000000"};
  for (size_t length = 1; length <= 20; ++length) {
    for (int k = 0; k < 40; ++k) {
      std::string digits(next(3) == 0 ? next(4) : 0, '0');
      for (size_t d = 0; d < length; ++d) {
        digits += static_cast<char>('0' + next(10));
      }
      numbers.push_back(digits);
    }
  }
  for (const std::string& digits : numbers) {
    for (const char* sign : {"", "-"}) {
      for (const char* after : {"]", ",1]", " ]", "}"}) {
        for (size_t padding : {0, 40}) {
          const std::string text = sign + digits + after + std::string(padding, ' ');
          SCOPED_TRACE(text);
          const sajson::document doc = parseText("[" + text);
          if (*after == '}') {
            // The number is stored before the driver finds the '}'.
            ASSERT_FALSE(doc.is_valid());
            EXPECT_EQ("expected ,", doc.get_error_message());
            continue;
          }
          ASSERT_TRUE(doc.is_valid()) << doc.get_error_message();
          const sajson::value v = doc.get_root().get_array_element(0);
          const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, 10);
          if (magnitude <= 2147483559) {
            ASSERT_EQ(sajson::TYPE_INTEGER, v.get_type());
            const long long value =
                *sign ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
            EXPECT_EQ(value, v.get_integer_value());
          } else {
            ASSERT_EQ(sajson::TYPE_DOUBLE, v.get_type());
            const double expected = digitSteps(digits, 0);
            EXPECT_EQ(bits(*sign ? -expected : expected), bits(v.get_double_value()));
          }
        }
      }
    }
  }
}

// Fractions of every length up to 17 digits behind integer parts of 1 to 8 digits, with and
// without a sign, near the end of the text and far from it: the common shapes are read a word at
// a time, with their first 16 digits folded exactly, and give what the digit steps give.
TEST(NumbersTest, FractionsOfEveryLength) {
  const std::string pool = "9071864253";
  for (size_t integerDigits = 1; integerDigits <= 8; ++integerDigits) {
    for (size_t fractionDigits = 1; fractionDigits <= 17; ++fractionDigits) {
      for (size_t rotation = 0; rotation < pool.size(); rotation += 3) {
        std::string digits;
        for (size_t k = 0; k < integerDigits + fractionDigits; ++k) {
          digits += pool[(k + rotation) % pool.size()];
        }
        if (digits[0] == '0') {
          digits[0] = '5';
        }
        const std::string text =
            digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
        const double expected = digitSteps(digits, -static_cast<int>(fractionDigits));
        for (const char* sign : {"", "-"}) {
          for (const std::string& padding : {std::string(), std::string(40, ' ')}) {
            SCOPED_TRACE(sign + text + (padding.empty() ? "" : ", padded"));
            const Number n(sign + text + padding);
            ASSERT_TRUE(n.valid());
            ASSERT_EQ(sajson::TYPE_DOUBLE, n.item().get_type());
            EXPECT_EQ(bits(*sign ? -expected : expected), bits(n.item().get_double_value()));
          }
        }
      }
    }
  }
}

// Near and below the smallest normal double the powers of ten are subnormal or zero, and the steps
// give a value far from the number's (zero, a subnormal or a normal one): such values are
// recomputed. Each row's
// value is what strtod (and Python's float) give; the C++ literal is the same conversion.
TEST(NumbersTest, NearAndBelowTheSmallestNormal) {
  struct Case {
    const char* name;
    std::string text;
    double value;
  } cases[] = {
      {"smallest normal", "2.2250738585072014e-308", 2.2250738585072014e-308},
      {"negative smallest normal", "-2.2250738585072014e-308", -2.2250738585072014e-308},
      {"largest subnormal, shortest text", "2.225073858507201e-308", 2.225073858507201e-308},
      {"largest subnormal, 17 digits", "2.2250738585072009e-308", 2.2250738585072009e-308},
      {"rounds to the largest subnormal", "2.2250738585072011e-308", 2.2250738585072011e-308},
      {"power below the table", "100000e-325", 1e-320},
      // The steps scale by the subnormal 10^-323 and give a normal double, 1.2 % low.
      {"normal result of a subnormal power", "4.450147717014403e-308", 4.450147717014403e-308},
      {"normal result of 10^-310", "123456e-310", 123456e-310},
      {"eighteen digits far below", "123456789012345678e-330", 123456789012345678e-330},
      {"subnormal power of ten", "1e-310", 1e-310},
      {"subnormal with a fraction", "1.5e-315", 1.5e-315},
      {"fraction below the smallest normal", "0.1e-307", 1e-308},
      {"long fraction", "0." + std::string(320, '0') + "1", 1e-321},
      {"twice the smallest subnormal", "9.8813129168249309e-324", 9.8813129168249309e-324},
      {"smallest subnormal", "4.9e-324", 4.9e-324},
      {"negative smallest subnormal", "-4.9e-324", -4.9e-324},
      {"rounds up to the smallest subnormal", "3e-324", 3e-324},
      {"rounds down to zero", "2e-324", 0.0},
      {"just below half the smallest subnormal", "2.4703282292062327e-324", 0.0},
      {"negative, rounds to zero", "-2e-324", -0.0},
      {"below every subnormal", "1e-325", 0.0},
      {"digits below every subnormal", "123e-326", 0.0},
      {"fraction below every subnormal", "0.00001e-320", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& padding : {std::string(), std::string(40, ' ')}) {
      const Number n(c.text + padding);
      ASSERT_TRUE(n.valid());
      ASSERT_EQ(sajson::TYPE_DOUBLE, n.item().get_type());
      EXPECT_EQ(bits(c.value), bits(n.item().get_double_value()));
      EXPECT_EQ(bits(std::strtod(c.text.c_str(), nullptr)), bits(c.value));
    }
  }
}

// Where the digit steps overflow although the number is zero or within the double range, or the
// exponent does not fit in 32 bits.
TEST(NumbersTest, MendedValues) {
  const std::string zeros320(320, '0');
  const std::string digits400 = "1" + std::string(399, '0');
  struct Case {
    const char* name;
    std::string text;
    double value;
  } cases[] = {
      {"zero times a huge power", "0e400", 0.0},
      {"negative zero times a huge power", "-0e400", -0.0},
      {"zero times a tiny power", "0e-400", 0.0},
      {"zero with long fraction", "0.000e99999", 0.0},
      {"long fraction of zeros", "1." + zeros320, 1.0},
      {"negative long fraction", "-1." + zeros320, -1.0},
      {"long integer scaled down", digits400 + "e-400", 0.1},
      {"long integer scaled to a large value", "1" + std::string(310, '0') + "e-10", 1e300},
      {"long integer scaled to a subnormal", digits400 + "e-719", 1e-320},
      {"long integer that stays too large", digits400 + "e-80", inf},
      {"exponent beyond 32 bits", "1e99999999999", inf},
      {"negative exponent beyond 32 bits", "1e-99999999999", 0.0},
      {"negative number, exponent beyond 32 bits", "-1e99999999999", -inf},
      {"zero, exponent beyond 32 bits", "0e99999999999", 0.0},
      {"exponent 2^31", "1e2147483648", inf},
      {"exponent -2^31", "1e-2147483648", 0.0},
      {"largest 32-bit exponent", "1e2147483647", inf},
      {"fraction and exponent reach -2^31", "1.5e-2147483647", 0.0},
      {"fraction and exponent beyond -2^31", "1.55e-2147483647", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Number n(c.text);
    ASSERT_TRUE(n.valid());
    ASSERT_EQ(sajson::TYPE_DOUBLE, n.item().get_type());
    EXPECT_EQ(bits(c.value), bits(n.item().get_double_value()));
  }

  // Many significant digits: close to the correctly rounded value.
  std::string many;
  for (int k = 0; k < 40; ++k) {
    many += "1234567890";
  }
  for (const char* exponent : {"e-390", "e-700", "e-330"}) {
    const std::string text = many + exponent;
    SCOPED_TRACE(exponent);
    const double expected = std::strtod(text.c_str(), nullptr);
    const double actual = Number(text).item().get_double_value();
    ASSERT_TRUE(std::isfinite(actual));
    EXPECT_NEAR(expected, actual, std::fabs(expected) * 1e-15 + 1e-323);
  }
}

TEST(NumbersTest, Literals) {
  const sajson::document doc = parseText("[null,false,true]");
  ASSERT_TRUE(doc.is_valid());
  EXPECT_EQ(sajson::TYPE_NULL, doc.get_root().get_array_element(0).get_type());
  EXPECT_EQ(sajson::TYPE_FALSE, doc.get_root().get_array_element(1).get_type());
  EXPECT_EQ(sajson::TYPE_TRUE, doc.get_root().get_array_element(2).get_type());
}

TEST(NumbersTest, Errors) {
  struct Case {
    const char* text;
    const char* message;
    size_t column;
  } cases[] = {
      {"[1", "unexpected end of input", 3},
      {"[-", "unexpected end of input", 3},
      {"[1.", "unexpected end of input", 4},
      {"[1.5", "unexpected end of input", 5},
      {"[1e", "unexpected end of input", 4},
      {"[1e-", "unexpected end of input", 5},
      {"[1E+", "unexpected end of input", 5},
      {"[1e5", "unexpected end of input", 5},
      {"[12abc]", "expected ,", 4},
      {"[1.5.3]", "expected ,", 5},
      {"[1e5e]", "expected ,", 5},
      {"[+1]", "cannot parse unknown value", 2},
      {"[.5]", "cannot parse unknown value", 2},
      {"[nul", "unexpected end of input", 2},
      {"[fals", "unexpected end of input", 2},
      {"[nulL]", "expected 'null'", 2},
      {"[fals]", "expected 'false'", 2},
      {"[truE]", "expected 'true'", 2},
      {"[True]", "cannot parse unknown value", 2},
      {"[nullx]", "expected ,", 6},
      {"[true1]", "expected ,", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const sajson::document doc = parseText(c.text);
    ASSERT_FALSE(doc.is_valid());
    EXPECT_EQ(c.message, doc.get_error_message());
    EXPECT_EQ(1u, doc.get_error_line());
    EXPECT_EQ(c.column, doc.get_error_column());
  }
}
