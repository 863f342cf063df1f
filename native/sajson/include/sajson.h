#pragma once

// sajson: a single-pass, non-recursive JSON parser. The whole text is copied once, parsed
// into a tape of one 64-bit word per input byte and read through small views.
//
// Choices this parser makes where plain JSON leaves it open:
// - Numbers are computed digit by digit: all significant digits form one double mantissa
//   (d = d * 10, then d = d + digit, each rounded) that is scaled once by the nearest double
//   to the power of ten. The steps are separate statements, and what keeps a compiler from
//   fusing a multiply and an add into one instruction, which rounds once where the steps
//   round twice, is -ffp-contract=off: the sajson CMake target passes it to every target
//   that uses the parser, and code that includes this header by other means must pass it
//   too. With it every compiler and processor gives the same bits.
// - An exponent whose value does not fit in 32 bits saturates: the number becomes infinity
//   (or zero, for a zero mantissa) when the exponent is positive and zero when it is negative.
// - A zero mantissa gives zero whatever the exponent: 0e400 is 0.0 and -0e400 is -0.0.
// - Where the digit-by-digit steps leave the range of normal doubles although the digits are
//   not zero, the value is recomputed from the number's first 18 significant digits: when the
//   steps give an infinity or a NaN although the number is within the double range (its
//   mantissa's digits overflow and the exponent brings it back, as in "1." followed by 320
//   zeros), when they give zero or a subnormal number, and whenever they scale by a power of
//   ten below 10^-307, since those powers are themselves subnormal or zero
//   (2.2250738585072014e-308 is the smallest normal double, not 0.0; 1e-400 is still 0.0).
//   Every other number for which the steps give a normal finite value keeps exactly that
//   value.
// - A '}' right after a member's colon fails with "cannot parse unknown value" at the '}'.
// - Error lines and columns are counted over the text copy as it stands when the error is
//   found: a \n or \r escape in a string before the error has been unescaped in place and
//   counts as a line break.
//
// The grammar is looser than JSON's:
// - A comma may stand before the closing bracket: [1,] is [1] and {"a":1,} is {"a":1}.
// - Leading zeros are accepted: 007 is the integer 7.
// - A '-' needs no digit after it: [-] holds the integer 0 and -.5 is -0.5.
// - A '.' or an exponent's 'e' needs no digit after it: 1. and 1e are the double 1.0.
// - A \u escape of a trail surrogate (\uDC00 to \uDFFF) without a lead is accepted and
//   written as the three UTF-8 bytes of its code point (\uDC00 gives ED B0 80).
//
// Strings and whitespace are scanned 16 bytes at a time with SSE2 or NEON, digits and keys
// are read 8 bytes at a time. Defining SAJSON_NO_FAST_PATHS before including this header
// turns both off: every byte then goes through the byte-at-a-time loops, with the same
// results (the unit tests run in both builds). A program defines it in all of its translation
// units that include this header or in none.

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

// Internal macros, undefined at the end of this file.

// The hot scanners are inlined into the driver, so that its cursor and tape pointers stay in
// registers.
#if defined(__GNUC__)
#define SAJSON_ALWAYS_INLINE __attribute__((always_inline))
#define SAJSON_NOINLINE __attribute__((noinline))
#define SAJSON_PRINTF_FORMAT(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))
#else
#define SAJSON_ALWAYS_INLINE
#define SAJSON_NOINLINE
#define SAJSON_PRINTF_FORMAT(format_index, first_argument)
#endif

// The byte order decides how a word read from the text is arranged (and with it the order of
// object keys read a word at a time): known, or no build.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define SAJSON_LITTLE_ENDIAN 1
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define SAJSON_LITTLE_ENDIAN 0
#else
#error "sajson: unknown byte order"
#endif

// The 16-byte scans: 1 with SSE2, 2 with NEON (whose masks assume little-endian lanes), 0
// without either or with SAJSON_NO_FAST_PATHS. The word reads: 1 unless SAJSON_NO_FAST_PATHS.
#if defined(SAJSON_NO_FAST_PATHS)
#define SAJSON_SIMD 0
#define SAJSON_WORD_READS 0
#elif defined(__SSE2__)
#define SAJSON_SIMD 1
#define SAJSON_WORD_READS 1
#elif defined(__ARM_NEON) && SAJSON_LITTLE_ENDIAN
#define SAJSON_SIMD 2
#define SAJSON_WORD_READS 1
#else
#define SAJSON_SIMD 0
#define SAJSON_WORD_READS 1
#endif

#if SAJSON_SIMD == 1
#include <emmintrin.h>
#elif SAJSON_SIMD == 2
#include <arm_neon.h>
#endif

namespace sajson {

static_assert(sizeof(size_t) == 8, "the tape holds 64-bit words");

/// Platform primitives of the scanners: word reads, byte swaps, bit counts and the 16-byte
/// scans. The only code of the parser that depends on the processor.
namespace internal {

/// Whether the scanners read 16 bytes at a time and words of 8 bytes at a time.
constexpr bool block16_scans = SAJSON_SIMD != 0;
constexpr bool word_reads = SAJSON_WORD_READS != 0;

/// The bytes of x in the opposite order.
SAJSON_ALWAYS_INLINE inline uint64_t byte_swap(uint64_t x) { return __builtin_bswap64(x); }

/// The number of zero bits below the lowest set bit of x, which is not zero.
SAJSON_ALWAYS_INLINE inline int count_trailing_zeros(uint64_t x) { return __builtin_ctzll(x); }

/// The eight bytes at p as one word, the first byte lowest.
SAJSON_ALWAYS_INLINE inline uint64_t load_word(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return SAJSON_LITTLE_ENDIAN ? x : byte_swap(x);
}

/// The eight bytes at p as one word, the first byte highest: words compare as memcmp does.
SAJSON_ALWAYS_INLINE inline uint64_t load_word_first_byte_highest(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return SAJSON_LITTLE_ENDIAN ? byte_swap(x) : x;
}

#if SAJSON_SIMD == 1
/// The offset of the first quote, backslash or byte below 0x20 among the 16 bytes at p, or 16.
SAJSON_ALWAYS_INLINE inline int find_special_byte16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_set1_epi8(0x1f);
  const __m128i special = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
      _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
  return mask != 0 ? count_trailing_zeros(mask) : 16;
}

/// The offset of the first byte among the 16 at p that is no whitespace, or 16.
SAJSON_ALWAYS_INLINE inline int find_non_whitespace16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i blank = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
  const unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xffff;
  return mask != 0 ? count_trailing_zeros(mask) : 16;
}
#elif SAJSON_SIMD == 2
/// The offset of the first set byte of a comparison result, or 16: four mask bits per byte.
SAJSON_ALWAYS_INLINE inline int first_set_byte16(uint8x16_t set) {
  const uint64_t mask =
      vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(set), 4)), 0);
  return mask != 0 ? count_trailing_zeros(mask) >> 2 : 16;
}

/// The offset of the first quote, backslash or byte below 0x20 among the 16 bytes at p, or 16.
SAJSON_ALWAYS_INLINE inline int find_special_byte16(const char* p) {
  const uint8x16_t v = vld1q_u8(reinterpret_cast<const uint8_t*>(p));
  return first_set_byte16(
      vorrq_u8(vorrq_u8(vceqq_u8(v, vdupq_n_u8('"')), vceqq_u8(v, vdupq_n_u8('\\'))),
               vcltq_u8(v, vdupq_n_u8(0x20))));
}

/// The offset of the first byte among the 16 at p that is no whitespace, or 16.
SAJSON_ALWAYS_INLINE inline int find_non_whitespace16(const char* p) {
  const uint8x16_t v = vld1q_u8(reinterpret_cast<const uint8_t*>(p));
  const uint8x16_t blank =
      vorrq_u8(vorrq_u8(vceqq_u8(v, vdupq_n_u8(' ')), vceqq_u8(v, vdupq_n_u8('\t'))),
               vorrq_u8(vceqq_u8(v, vdupq_n_u8('\n')), vceqq_u8(v, vdupq_n_u8('\r'))));
  return first_set_byte16(vmvnq_u8(blank));
}
#else
// Without 16-byte scans the scanners never call these; they answer correctly all the same.
inline int find_special_byte16(const char* p) {
  int k = 0;
  while (k < 16 && p[k] != '"' && p[k] != '\\' && static_cast<unsigned char>(p[k]) >= 0x20) {
    ++k;
  }
  return k;
}

inline int find_non_whitespace16(const char* p) {
  int k = 0;
  while (k < 16 && (p[k] == ' ' || p[k] == '\t' || p[k] == '\n' || p[k] == '\r')) {
    ++k;
  }
  return k;
}
#endif

}  // namespace internal

/// The type of a value; stored in the top three bits of element words.
enum type : uint32_t {
  TYPE_INTEGER = 0,
  TYPE_DOUBLE = 1,
  TYPE_NULL = 2,
  TYPE_FALSE = 3,
  TYPE_TRUE = 4,
  TYPE_STRING = 5,
  TYPE_ARRAY = 6,
  TYPE_OBJECT = 7,
};

constexpr size_t TYPE_BITS = 3;
constexpr size_t TYPE_SHIFT = 61;
constexpr size_t TYPE_MASK = 7;
constexpr size_t VALUE_MASK = 0x1fffffffffffffff;
constexpr size_t ROOT_MARKER = 0x1fffffffffffffff;

/// An element word: the type in the top bits, the value (below 2^61) in the others.
inline size_t make_element(type t, size_t value) {
  return static_cast<size_t>(t) << TYPE_SHIFT | value;
}

/// The type bits of an element word.
inline type get_element_type(size_t element) { return static_cast<type>(element >> TYPE_SHIFT); }

/// The value bits of an element word.
inline size_t get_element_value(size_t element) { return element & VALUE_MASK; }

/// A non-owning view of bytes.
class string {
 public:
  string(const char* text, size_t length) : text(text), _length(length) {}

  const char* data() const { return text; }
  size_t length() const { return _length; }

 private:
  const char* text;
  size_t _length;
};

/// A view of a NUL-terminated string, without its NUL.
class literal : public string {
 public:
  literal(const char* text) : string(text, std::strlen(text)) {}
};

/// A shared, heap-allocated use count.
class refcount {
 public:
  /// A new count of 1.
  refcount() : counter(new size_t(1)) {}
  refcount(const refcount& other) : counter(other.counter) { ++*counter; }
  refcount& operator=(const refcount&) = delete;
  ~refcount() {
    if (--*counter == 0) {
      release(counter);
    }
  }

  size_t count() const { return *counter; }

 private:
  // Out of line: where the delete is inlined, GCC's use-after-free warning follows it into
  // paths on which the count cannot have reached zero.
  SAJSON_NOINLINE static void release(size_t* counter) { delete counter; }

  size_t* counter;
};

/// A writable copy of a text, shared by all copies of the view.
class mutable_string_view {
 public:
  /// A new copy of the bytes of s, followed by a NUL byte that the parser may read (never part
  /// of the text) so that looking at the next byte needs no check of the end first.
  explicit mutable_string_view(const literal& s)
      : length(s.length()), data(new char[s.length() + 1]) {
    std::memcpy(data, s.data(), length);
    data[length] = 0;
  }
  mutable_string_view(const mutable_string_view& other)
      : refs(other.refs), length(other.length), data(other.data) {}
  mutable_string_view& operator=(const mutable_string_view&) = delete;
  ~mutable_string_view() {
    if (refs.count() == 1 && data) {
      delete[] data;
    }
  }

  size_t get_length() const { return length; }
  char* get_data() const { return data; }

 private:
  refcount refs;
  size_t length;
  char* data;
};

/// One member of an object in the tape: the key's byte offsets and the value's element word.
struct object_key_record {
  size_t key_start;
  size_t key_end;
  size_t value_element;
};

/// Key order: shorter keys first, keys of equal length bytewise (as memcmp orders them).
class object_key_comparator {
 public:
  explicit object_key_comparator(const char* text) : text(text) {}

  bool operator()(const object_key_record& lhs, const string& rhs) const {
    const size_t lhs_length = lhs.key_end - lhs.key_start;
    const size_t rhs_length = rhs.length();
    if (lhs_length != rhs_length) {
      return lhs_length < rhs_length;
    }
    return bytes_less(text + lhs.key_start, rhs.data(), lhs_length);
  }

  bool operator()(const object_key_record& lhs, const object_key_record& rhs) const {
    const size_t lhs_length = lhs.key_end - lhs.key_start;
    const size_t rhs_length = rhs.key_end - rhs.key_start;
    if (lhs_length != rhs_length) {
      return lhs_length < rhs_length;
    }
    return bytes_less(text + lhs.key_start, text + rhs.key_start, lhs_length);
  }

 private:
  /// True when the length bytes at a sort before those at b, as unsigned bytes (memcmp order).
  static bool bytes_less(const char* a, const char* b, size_t length) {
    size_t k = 0;
    if constexpr (internal::word_reads) {
      for (; k + 8 <= length; k += 8) {
        // The first byte weighs most, as in memcmp.
        const uint64_t x = internal::load_word_first_byte_highest(a + k);
        const uint64_t y = internal::load_word_first_byte_highest(b + k);
        if (x != y) {
          return x < y;
        }
      }
    }
    for (; k < length; ++k) {
      if (a[k] != b[k]) {
        return static_cast<unsigned char>(a[k]) < static_cast<unsigned char>(b[k]);
      }
    }
    return false;
  }

  const char* text;
};

/// A read-only view of one value of a document; valid while the document lives.
class value {
 public:
  value(type value_type, const size_t* payload, const char* text)
      : value_type(value_type), payload(payload), text(text) {}

  /// The value's type.
  type get_type() const { return value_type; }

  /// The number of items of an array or members of an object.
  size_t get_length() const {
    assert_type_2(TYPE_ARRAY, TYPE_OBJECT);
    return payload[0];
  }

  /// Item number index of an array.
  value get_array_element(size_t index) const {
    assert_type(TYPE_ARRAY);
    return child(payload[1 + index]);
  }

  /// The value of member number index (in key order) of an object.
  value get_object_value(size_t index) const {
    assert_type(TYPE_OBJECT);
    return child(payload[3 * (index + 1)]);
  }

  /// The key of member number index (in key order) of an object, unescaped.
  string get_object_key(size_t index) const {
    assert_type(TYPE_OBJECT);
    const size_t* record = payload + 1 + 3 * index;
    return string(text + record[0], record[1] - record[0]);
  }

  /// The index of the member whose key equals key, or get_length() when there is none.
  size_t find_object_key(const string& key) const {
    assert_type(TYPE_OBJECT);
    const size_t length = payload[0];
    const object_key_record* first = reinterpret_cast<const object_key_record*>(payload + 1);
    const object_key_record* last = first + length;
    const object_key_record* found =
        std::lower_bound(first, last, key, object_key_comparator(text));
    if (found != last && found->key_end - found->key_start == key.length() &&
        (key.length() == 0 ||
         std::memcmp(text + found->key_start, key.data(), key.length()) == 0)) {
      return static_cast<size_t>(found - first);
    }
    return length;
  }

  /// The bytes of a string, unescaped.
  std::string as_string() const {
    assert_type(TYPE_STRING);
    return std::string(text + payload[0], text + payload[1]);
  }

  /// The bytes of a string, unescaped, as a view into the document's text (valid while the
  /// document lives).
  string as_string_view() const {
    assert_type(TYPE_STRING);
    return string(text + payload[0], payload[1] - payload[0]);
  }

  /// The value of an integer (the low 32 bits of its payload word).
  int get_integer_value() const {
    assert_type(TYPE_INTEGER);
    return static_cast<int32_t>(static_cast<uint32_t>(payload[0]));
  }

  /// The value of a double.
  double get_double_value() const {
    assert_type(TYPE_DOUBLE);
    double result;
    std::memcpy(&result, payload, sizeof result);
    return result;
  }

  /// Aborts unless the value has the type expected.
  void assert_type(type expected) const { assert(expected == get_type()); }

  /// Aborts unless the value has one of the types e1 and e2.
  void assert_type_2(type e1, type e2) const { assert(e1 == get_type() || e2 == get_type()); }

 private:
  value child(size_t element) const {
    return value(get_element_type(element), payload + get_element_value(element), text);
  }

  type value_type;
  const size_t* payload;
  const char* text;
};

/// A parsed document: the text copy, the tape and the root, or an error.
class document {
 public:
  document(const mutable_string_view& input, const size_t* tape, type root_type, const size_t* root,
           size_t error_line, size_t error_column, const std::string& error_message)
      : input(input),
        tape(tape),
        root_type(root_type),
        root(root),
        error_line(error_line),
        error_column(error_column),
        error_message(error_message) {}
  /// Takes the tape over; other is left as a failed document that keeps its message, line
  /// and column.
  document(document&& other)
      : input(other.input),
        tape(other.tape),
        root_type(other.root_type),
        root(other.root),
        error_line(other.error_line),
        error_column(other.error_column),
        error_message(other.error_message) {
    other.tape = nullptr;
    other.root_type = TYPE_NULL;
    other.root = nullptr;
  }
  document(const document&) = delete;
  document& operator=(const document&) = delete;
  ~document() { delete[] tape; }

  /// True when the parse succeeded.
  bool is_valid() const { return tape != nullptr; }

  /// The root value; a null value after a failed parse.
  value get_root() const { return value(root_type, root, input.get_data()); }

  /// The error message; empty after success.
  const std::string& get_error_message() const { return error_message; }

  /// The 1-based line of the error; 0 after success.
  size_t get_error_line() const { return error_line; }

  /// The 1-based byte column of the error; 0 after success.
  size_t get_error_column() const { return error_column; }

 private:
  mutable_string_view input;
  const size_t* tape;
  type root_type;
  const size_t* root;
  size_t error_line;
  size_t error_column;
  std::string error_message;
};

/// Stores doubles in tape words without accessing the tape as double.
struct double_storage {
  static void store(size_t* location, double value) {
    static_assert(sizeof(double) % sizeof(size_t) == 0, "a double fills whole words");
    size_t words[sizeof(double) / sizeof(size_t)];
    std::memcpy(words, &value, sizeof value);
    for (size_t k = 0; k < sizeof(double) / sizeof(size_t); ++k) {
      location[k] = words[k];
    }
  }
};

/// The parser behind sajson::parse: builds the tape of one document in one pass.
class parser {
 public:
  parser(const mutable_string_view& input, size_t* tape)
      : input(input),
        input_end(input.get_data() + input.get_length()),
        tape(tape),
        cursor(input.get_data()),
        stack_top(tape),
        root_type(TYPE_NULL),
        out_pos(tape + input.get_length()),
        error_line(0),
        error_column(0) {}
  parser(const parser&) = delete;
  parser& operator=(const parser&) = delete;

  /// Runs the parse and returns the document, which takes the tape (called once).
  document get_document() {
    if (parse()) {
      return document(input, tape, root_type, out_pos, 0, 0, std::string());
    }
    delete[] tape;
    tape = nullptr;
    return document(input, nullptr, TYPE_NULL, nullptr, error_line, error_column, error_message);
  }

  /// 10 to the power exponent: the nearest double, infinity above 308, 0.0 below -323.
  static double pow10(int exponent) {
    if (exponent > 308) {
      return std::numeric_limits<double>::infinity();
    }
    if (exponent < -323) {
      return 0.0;
    }
    return constants[exponent + 323];
  }

 private:
  /// The nearest doubles to 10^-323 up to 10^308; defined at the end of this file.
  static const double constants[632];

  /// The outcome of a value parser: success and the value's type, or failure.
  struct error_result {
    operator bool() const { return false; }
  };
  struct parse_result {
    explicit parse_result(type t) : success(true), value_type(t) {}
    parse_result(error_result) : success(false), value_type(TYPE_NULL) {}
    bool operator!() const { return !success; }

    bool success;
    type value_type;
  };

  bool at_eof() const { return cursor == input_end; }

  bool has_remaining_characters(ptrdiff_t n) const { return input_end - cursor >= n; }

  /// Skips whitespace; the byte at the cursor, or 0 at the end of the text. The NUL byte after
  /// the text copy is no whitespace and no byte above the space, so only the slow path needs to
  /// look at the end.
  unsigned char peek_structure(char*& cursor) const {
    const unsigned char c = static_cast<unsigned char>(*cursor);
    // No byte above the space is whitespace.
    if (c > ' ') {
      return c;
    }
    // One space, as after a colon, needs no wide scan (the byte after it is at most the NUL).
    if (c == ' ' && static_cast<unsigned char>(cursor[1]) > ' ') {
      ++cursor;
      return static_cast<unsigned char>(*cursor);
    }
    if (cursor != input_end) {
      cursor = skip_whitespace(cursor, input_end);
      if (cursor != input_end) {
        return static_cast<unsigned char>(*cursor);
      }
    }
    return 0;
  }

  static bool is_whitespace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  }

  /// The first byte at or after p that find16 stops at, or a position before that from which
  /// fewer than 16 bytes remain (p itself without 16-byte scans).
  template <int (*find16)(const char*)>
  SAJSON_ALWAYS_INLINE static char* skip_blocks16(char* p, const char* end) {
    if constexpr (internal::block16_scans) {
      while (end - p >= 16) {
        const int offset = find16(p);
        if (offset != 16) {
          return p + offset;
        }
        p += 16;
      }
    }
    return p;
  }

  /// The first byte at or after p that is not whitespace, or end.
  static char* skip_whitespace(char* p, const char* end) {
    p = skip_blocks16<internal::find_non_whitespace16>(p, end);
    // Mostly the scan has stopped on a byte above the space, which is no whitespace (the NUL
    // after the text copy is not above the space).
    if (static_cast<unsigned char>(*p) > ' ') {
      return p;
    }
    while (p != end && is_whitespace(static_cast<unsigned char>(*p))) {
      ++p;
    }
    return p;
  }

  /// The first byte at or after p that is a quote, a backslash or below 0x20, or a position
  /// before that from which fewer than 16 bytes remain (p itself without 16-byte scans).
  static char* skip_plain_string_bytes(char* p, const char* end) {
    return skip_blocks16<internal::find_special_byte16>(p, end);
  }

  /// Moves the bytes from cursor that need no unescaping down to end, 16 at a time while 16
  /// bytes remain, and advances both past them (none without 16-byte scans).
  void copy_plain_string_bytes(char*& end) {
    if constexpr (internal::block16_scans) {
      while (input_end - cursor >= 16) {
        const int offset = internal::find_special_byte16(cursor);
        if (offset != 16) {
          for (int k = 0; k < offset; ++k) {
            *end++ = *cursor++;
          }
          return;
        }
        // end lies before cursor; all 16 bytes are read before any is written.
        std::memmove(end, cursor, 16);
        end += 16;
        cursor += 16;
      }
    }
  }

  bool parse();
  SAJSON_ALWAYS_INLINE static parse_result install_array(size_t* base, size_t*& stack_top,
                                                         size_t*& out_pos);
  parse_result install_object(size_t* base);
  /// The key order word of a member record (see its definition).
  uint64_t key_order_word(const object_key_record& record) const;
  /// Sorts the member records of an object into key order, or, where it is allowed to and
  /// finds it cheaper, leaves them and returns the order in which to read them (else null).
  const unsigned char* sort_members(object_key_record* records, size_t length, bool order_allowed);
  /// Key order words from this one on need the whole keys when they are equal.
  static constexpr uint64_t whole_key_word = uint64_t(8) << 56;
  /// Objects whose member order is remembered: from 8 to 48 members, by count in 19 slots
  /// (a prime, so that counts that often come together, as 23 and 39, seldom share one).
  static constexpr size_t shape_min_members = 8;
  static constexpr size_t shape_max_members = 48;
  static constexpr size_t shape_slots = 19;
  /// The keys of the last object sorted with a given member count and the order found.
  struct object_shape {
    size_t length = 0;
    /// The members whose key order words equal another member's, one bit per member.
    uint64_t tied = 0;
    uint64_t words[shape_max_members];
    uint32_t key_starts[shape_max_members];
    uint32_t key_ends[shape_max_members];
    unsigned char order[shape_max_members];
  };
  SAJSON_ALWAYS_INLINE parse_result parse_null(char*& cursor);
  SAJSON_ALWAYS_INLINE parse_result parse_false(char*& cursor);
  SAJSON_ALWAYS_INLINE parse_result parse_true(char*& cursor);
  /// The literal word at the cursor (its first byte already matched by the driver) as type t.
  SAJSON_ALWAYS_INLINE parse_result parse_literal(const char* word, ptrdiff_t length, type t,
                                                  const char* mismatch, char*& cursor);
  /// Digits folded so far: their exact value m with its count of significant digits, or once
  /// there are more than 16 of them the double d.
  struct digit_fold {
    uint64_t m = 0;
    int significant = 0;
    double d = 0.0;
    bool exact = true;
  };
  static const char* fold_digits(const char* p, const char* end, digit_fold& fold);
  /// Stores d, negated when negative, by flipping its sign bit (what negation does) without a
  /// branch.
  static void store_signed(size_t* location, double d, bool negative) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    bits ^= uint64_t(negative) << 63;
    std::memcpy(&d, &bits, sizeof d);
    double_storage::store(location, d);
  }
  SAJSON_ALWAYS_INLINE static uint64_t non_digit_bytes(uint64_t x);
  SAJSON_ALWAYS_INLINE static uint64_t leading_digits_value(uint64_t x, int count);
  SAJSON_ALWAYS_INLINE bool parse_short_fraction(const char* p, uint64_t head, int integer_digits,
                                                 bool negative, char*& cursor, size_t*& out_pos);
  SAJSON_ALWAYS_INLINE parse_result parse_number(char*& cursor, size_t*& out_pos);
  /// Where a number ends (for the driver's cursor) and its result.
  struct number_end {
    char* cursor;
    parse_result result;
  };
  number_end parse_number_general(const char* first, const char* p, bool negative, size_t* payload);
  static double rescale_number(const char* first, int64_t exponent);
  SAJSON_ALWAYS_INLINE parse_result parse_string(size_t* tag, char*& cursor, size_t*& out_pos);
  parse_result parse_string_slow(size_t* tag, size_t start);
  SAJSON_ALWAYS_INLINE parse_result finish_string(size_t* tag, size_t start,
                                                  const char* content_end, char*& cursor);
  parse_result read_hex(unsigned int& result);
  static void write_utf8(unsigned int codepoint, char*& end);
  SAJSON_PRINTF_FORMAT(2, 3) error_result error(const char* format, ...);
  /// Records the error message at the position at.
  error_result error_at(char* at, const char* message) {
    cursor = at;
    return error("%s", message);
  }

  mutable_string_view input;
  char* const input_end;
  size_t* tape;
  char* cursor;
  size_t* stack_top;
  type root_type;
  size_t* out_pos;
  size_t error_line;
  size_t error_column;
  std::string error_message;
  object_shape shapes[shape_slots];
};

// The tape serves as the stack of open containers, growing up from its first word, and as the
// output, growing down from its last word. Stack pushes cost one word per byte consumed (a
// frame per bracket, an element word per value, two words per key with its quote pair and
// colon), so the stack never passes the end of the tape; every finished value uses at most
// one word more than its bytes, a payload is only written after a comma, a bracket or a colon
// has been consumed, and so the output never passes the start of the tape. The two regions
// can only meet once the whole text has been consumed, and then the parse fails.
inline bool parser::parse() {
  // The hot pointers live in locals, which the compiler keeps in registers; the members are
  // brought up to date around the out-of-line calls that read them and at the end.
  char* cursor = this->cursor;
  size_t* stack_top = this->stack_top;
  size_t* out_pos = this->out_pos;
  unsigned char c = peek_structure(cursor);
  if (c == 0) {
    return error_at(cursor, "no root element");
  }
  type current_type;
  if (c == '[') {
    current_type = TYPE_ARRAY;
  } else if (c == '{') {
    current_type = TYPE_OBJECT;
  } else {
    return error_at(cursor, "document root must be object or array");
  }
  ++cursor;
  // The current container's frame word; its pending entries start at the word after it.
  size_t* current_frame = stack_top;
  *stack_top++ = make_element(current_type, ROOT_MARKER);
  parse_result result(TYPE_NULL);
  if (current_type == TYPE_OBJECT) {
    goto object_member;
  }

// An item position of an array: after its '[' or a ','. A ']' closes it, also after a comma.
array_item:
  c = peek_structure(cursor);
  if (c == ']') {
    goto close_container;
  }
  goto value;

// A member position of an object: after its '{' or a ','. A '}' closes it, also after a comma.
object_member:
  c = peek_structure(cursor);
  if (c == '}') {
    goto close_container;
  }
  if (c != '"') {
    return error_at(cursor, "object key must be quoted");
  }
  if (!parse_string(stack_top, cursor, out_pos)) {
    return error_at(cursor, "invalid object key");
  }
  if (peek_structure(cursor) != ':') {
    return error_at(cursor, "expected :");
  }
  ++cursor;
  stack_top += 2;
  c = peek_structure(cursor);
  if (c == ']') {
    return error_at(cursor, "expected }");
  }
  if (c == '}') {
    // The member has a key but no value.
    return error_at(cursor, "cannot parse unknown value");
  }
  goto value;

value:
  // One test for '-' and the digits: signs vary too much to predict.
  if ((static_cast<unsigned>(c - '0') < 10) | (c == '-')) {
    result = parse_number(cursor, out_pos);
    goto check_value;
  }
  // Strings and containers, the next most common values, before the table of the others.
  if (c == '"') {
    result = parse_string(nullptr, cursor, out_pos);
    goto check_value;
  }
  if ((c | 0x20) == '{') {
    // '[' or '{' (0x5b or 0x7b; no other byte gives 0x7b).
    ++cursor;
    size_t* frame = stack_top;
    *stack_top++ = make_element(current_type, static_cast<size_t>(current_frame - tape));
    current_frame = frame;
    if (c == '[') {
      current_type = TYPE_ARRAY;
      goto array_item;
    }
    current_type = TYPE_OBJECT;
    goto object_member;
  }
  switch (c) {
    case 0:
      return error_at(cursor, "unexpected end of input");
    case 'n':
      result = parse_null(cursor);
      break;
    case 'f':
      result = parse_false(cursor);
      break;
    case 't':
      result = parse_true(cursor);
      break;
    case '}':
      // In an object a '}' at a value position has been handled with the key.
      return error_at(cursor, "expected ]");
    default:
      return error_at(cursor, "cannot parse unknown value");
  }
check_value:
  if (!result) {
    return false;
  }

// A value has been finished: push its element word, then expect a ',' or the closer.
push_value:
  *stack_top++ =
      make_element(result.value_type, static_cast<size_t>(out_pos - (current_frame + 1)));
  c = peek_structure(cursor);
  if (current_type == TYPE_ARRAY) {
    if (c == ',') {
      ++cursor;
      goto array_item;
    }
    if (c == ']') {
      goto close_container;
    }
  } else {
    if (c == ',') {
      ++cursor;
      goto object_member;
    }
    if (c == '}') {
      goto close_container;
    }
  }
  return error_at(cursor, "expected ,");

// Close the current container (its closer is at the cursor) and finish it.
close_container : {
  ++cursor;
  // Finishing the root may overwrite its frame word with its count.
  const size_t frame_word = *current_frame;
  if (current_type == TYPE_ARRAY) {
    result = install_array(current_frame + 1, stack_top, out_pos);
  } else {
    this->stack_top = stack_top;
    this->out_pos = out_pos;
    result = install_object(current_frame + 1);
    stack_top = this->stack_top;
    out_pos = this->out_pos;
  }
  const size_t parent = get_element_value(frame_word);
  if (parent == ROOT_MARKER) {
    root_type = result.value_type;
    this->stack_top = stack_top;
    this->out_pos = out_pos;
    if (peek_structure(cursor) != 0) {
      return error_at(cursor, "expected end of input");
    }
    this->cursor = cursor;
    return true;
  }
  stack_top = current_frame;
  current_frame = tape + parent;
  current_type = get_element_type(frame_word);
  goto push_value;
}
}

inline parser::parse_result parser::install_array(size_t* base, size_t*& stack_top,
                                                  size_t*& out_pos) {
  const size_t length = static_cast<size_t>(stack_top - base);
  size_t* const new_base = out_pos - length - 1;
  // Adding the (negative) distance rebases each item from base to new_base.
  const size_t shift = static_cast<size_t>(base - new_base);
  if (length <= 2) {
    // Short arrays are common; a vectorised loop's checks would cost more than the moves.
    if (length == 2) {
      out_pos[-1] = stack_top[-1] + shift;
      out_pos[-2] = stack_top[-2] + shift;
    } else if (length == 1) {
      out_pos[-1] = stack_top[-1] + shift;
    }
    out_pos -= length;
    stack_top -= length;
  } else {
    for (size_t k = 0; k < length; ++k) {
      *--out_pos = *--stack_top + shift;
    }
  }
  *--out_pos = length;
  return parse_result(TYPE_ARRAY);
}

// The key order as one word: the length in the top byte, then the first seven bytes of the key,
// the first highest; keys of 255 bytes and more all have the word 255 << 56. Keys whose words
// differ are ordered as their words; keys of up to seven bytes with equal words are equal,
// longer ones need the whole comparison.
inline uint64_t parser::key_order_word(const object_key_record& record) const {
  const size_t length = record.key_end - record.key_start;
  const char* const key = input.get_data() + record.key_start;
  uint64_t prefix = 0;
  if (internal::word_reads && input_end - key >= 8) {
    prefix = internal::load_word_first_byte_highest(key) >> 8;
  } else {
    for (size_t k = 0; k < 7 && k < length; ++k) {
      prefix |= uint64_t(static_cast<unsigned char>(key[k])) << (48 - 8 * k);
    }
  }
  if (length < 7) {
    // Only the key's own bytes count.
    prefix &= ~(~uint64_t(0) >> (8 * length)) >> 8;
  }
  if (length >= 255) {
    // Lengths from 255 on share one word, and their order is the whole comparison's.
    return uint64_t(255) << 56;
  }
  return uint64_t(length) << 56 | prefix;
}

// Sorting is mostly unpredictable branches. Documents tend to repeat the same member keys in
// the same order in many objects (records of one kind), so the order found for an object is
// remembered by its member count and reused for the next object with the same keys: checking
// the keys costs predictable branches only.
inline const unsigned char* parser::sort_members(object_key_record* records, size_t length,
                                                 bool order_allowed) {
  const object_key_comparator less(input.get_data());
  // Offsets are remembered in 32 bits.
  if (length < shape_min_members || length > shape_max_members || input.get_length() > UINT32_MAX) {
    std::sort(records, records + length, less);
    return nullptr;
  }
  object_shape& shape = shapes[length % shape_slots];
  bool same = shape.length == length;
  if (same) {
    // Mostly the keys are the same: one test at the end in place of one per key.
    uint64_t differ = 0;
    for (size_t k = 0; k < length; ++k) {
      differ |= key_order_word(records[k]) ^ shape.words[k];
    }
    same = differ == 0;
  }
  if (same) {
    // Equal words leave only the rest of the longer keys to check.
    const char* const text = input.get_data();
    uint64_t tied = shape.tied;
    while (same && tied != 0) {
      const size_t k = static_cast<size_t>(internal::count_trailing_zeros(tied));
      tied &= tied - 1;
      const size_t key_length = records[k].key_end - records[k].key_start;
      same = key_length == shape.key_ends[k] - shape.key_starts[k] &&
             std::memcmp(text + records[k].key_start, text + shape.key_starts[k], key_length) == 0;
    }
  }
  if (!same) {
    struct keyed {
      uint64_t word;
      size_t index;
    };
    keyed keys[shape_max_members];
    for (size_t k = 0; k < length; ++k) {
      keys[k] = keyed{key_order_word(records[k]), k};
    }
    std::sort(keys, keys + length, [&](const keyed& x, const keyed& y) {
      if (x.word != y.word) {
        return x.word < y.word;
      }
      return x.word >= whole_key_word && less(records[x.index], records[y.index]);
    });
    shape.length = length;
    shape.tied = 0;
    for (size_t k = 0; k < length; ++k) {
      shape.words[keys[k].index] = keys[k].word;
      shape.key_starts[k] = static_cast<uint32_t>(records[k].key_start);
      shape.key_ends[k] = static_cast<uint32_t>(records[k].key_end);
      shape.order[k] = static_cast<unsigned char>(keys[k].index);
      if (k > 0 && keys[k].word == keys[k - 1].word && keys[k].word >= whole_key_word) {
        shape.tied |= uint64_t(1) << keys[k].index | uint64_t(1) << keys[k - 1].index;
      }
    }
  }
  if (order_allowed) {
    return shape.order;
  }
  object_key_record sorted[shape_max_members];
  for (size_t k = 0; k < length; ++k) {
    sorted[k] = records[shape.order[k]];
  }
  std::memcpy(static_cast<void*>(records), sorted, length * sizeof *records);
  return nullptr;
}

inline parser::parse_result parser::install_object(size_t* base) {
  const size_t length = static_cast<size_t>(stack_top - base) / 3;
  object_key_record* records = reinterpret_cast<object_key_record*>(base);
  size_t* const new_base = out_pos - 3 * length - 1;
  const size_t shift = static_cast<size_t>(base - new_base);
  const unsigned char* order = nullptr;
  if (length == 2) {
    // The commonest size, and a general sort's set-up costs more than its one comparison.
    if (object_key_comparator(input.get_data())(records[1], records[0])) {
      std::swap(records[0], records[1]);
    }
  } else {
    // The records may be read in any order while the object's place lies wholly above them.
    order = sort_members(records, length, new_base >= stack_top);
  }
  if (order) {
    for (size_t k = length; k-- > 0;) {
      const object_key_record& record = records[order[k]];
      *--out_pos = record.value_element + shift;
      *--out_pos = record.key_end;
      *--out_pos = record.key_start;
    }
    stack_top = base;
  } else {
    for (size_t k = 0; k < length; ++k) {
      *--out_pos = *--stack_top + shift;
      *--out_pos = *--stack_top;
      *--out_pos = *--stack_top;
    }
  }
  *--out_pos = length;
  return parse_result(TYPE_OBJECT);
}

inline parser::parse_result parser::parse_literal(const char* word, ptrdiff_t length, type t,
                                                  const char* mismatch, char*& cursor) {
  if (input_end - cursor < length) {
    return error_at(cursor, "unexpected end of input");
  }
  if (std::memcmp(cursor + 1, word + 1, static_cast<size_t>(length - 1)) != 0) {
    return error_at(cursor, mismatch);
  }
  cursor += length;
  return parse_result(t);
}

inline parser::parse_result parser::parse_null(char*& cursor) {
  return parse_literal("null", 4, TYPE_NULL, "expected 'null'", cursor);
}

inline parser::parse_result parser::parse_false(char*& cursor) {
  return parse_literal("false", 5, TYPE_FALSE, "expected 'false'", cursor);
}

inline parser::parse_result parser::parse_true(char*& cursor) {
  return parse_literal("true", 4, TYPE_TRUE, "expected 'true'", cursor);
}

// Nonzero in every byte of x that is no digit, and in no byte before the first such one. A digit
// byte 0x30 to 0x39 has the high nibble 3, also after adding 6; a carry out of a non-digit byte
// only reaches the bytes after it.
inline uint64_t parser::non_digit_bytes(uint64_t x) {
  const uint64_t nibbles =
      (x & 0xf0f0f0f0f0f0f0f0) | (((x + 0x0606060606060606) & 0xf0f0f0f0f0f0f0f0) >> 4);
  return nibbles ^ 0x3333333333333333;
}

// The value of the first count (1 to 8) bytes of x, which are digits, the first byte lowest.
inline uint64_t parser::leading_digits_value(uint64_t x, int count) {
  if (count < 8) {
    // Right-align the digits behind '0' bytes.
    x = (x << (8 * (8 - count))) | (0x3030303030303030 >> (8 * count));
  }
  x -= 0x3030303030303030;
  // Pairs, then quadruples, then all eight digits.
  x = x * 10 + (x >> 8);
  x = (((x & 0x000000ff000000ff) * (100 + (1000000ull << 32))) +
       (((x >> 16) & 0x000000ff000000ff) * (1 + (10000ull << 32)))) >>
      32;
  return x & 0xffffffff;
}

// The digits' double steps d = d * 10 + digit are exact while d has at most 15 significant
// digits, and the 16th step rounds once (d * 10 is then an even integer below 2^54, which a double
// holds exactly). So the first 16 significant digits are folded into an exact integer m, whose
// conversion to double is the value those steps give; from the 17th digit on the double steps
// run one at a time, each rounded. The value is exactly what digit-by-digit arithmetic gives.
inline const char* parser::fold_digits(const char* p, const char* end, digit_fold& fold) {
  if (fold.exact) {
    if (fold.m == 0) {
      // Leading zeros add no significant digit.
      while (p != end && *p == '0') {
        ++p;
      }
    }
    if constexpr (internal::word_reads) {
      static constexpr uint64_t powers[] = {1,      10,      100,      1000,     10000,
                                            100000, 1000000, 10000000, 100000000};
      while (end - p >= 8) {
        const uint64_t x = internal::load_word(p);
        const uint64_t non_digits = non_digit_bytes(x);
        const int run = non_digits == 0 ? 8 : internal::count_trailing_zeros(non_digits) >> 3;
        const int take = run < 16 - fold.significant ? run : 16 - fold.significant;
        if (take == 0) {
          if (run == 0) {
            return p;
          }
          break;
        }
        fold.m = fold.m * powers[take] + leading_digits_value(x, take);
        fold.significant += take;
        p += take;
        if (take < run) {
          break;
        }
        if (run < 8) {
          return p;
        }
      }
    }
    for (;; ++p) {
      if (p == end) {
        return p;
      }
      const unsigned digit = static_cast<unsigned char>(*p) - unsigned('0');
      if (digit > 9) {
        return p;
      }
      if (fold.significant == 16) {
        break;
      }
      fold.m = fold.m * 10 + digit;
      if (fold.m != 0) {
        ++fold.significant;
      }
    }
    fold.exact = false;
    fold.d = static_cast<double>(fold.m);
  }
  double d = fold.d;
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned('0');
    if (digit > 9) {
      break;
    }
    // Two statements, each rounded; -ffp-contract=off keeps them from being fused.
    d = d * 10.0;
    d = d + digit;
  }
  fold.d = d;
  return p;
}

// The common shape of a fraction, read from whole words: 1 to 7 digits without a leading zero,
// '.', 1 to 15 digits, no exponent, and at least 32 bytes of text from p on. Its first 16 digits
// form the exact integer m, the others follow as double steps: the same value as the general
// path (at least 1e-15, so always a normal double). The caller has read the word head at p and
// found integer_digits (1 to 7) digits and the '.'. Returns false, having changed nothing, for
// any other shape.
inline bool parser::parse_short_fraction(const char* p, uint64_t head, int integer_digits,
                                         bool negative, char*& cursor, size_t*& out_pos) {
  if (p[0] == '0') {
    return false;
  }
  const char* const fraction = p + integer_digits + 1;
  const uint64_t low = internal::load_word(fraction);
  const uint64_t high = internal::load_word(fraction + 8);
  const uint64_t low_non_digits = non_digit_bytes(low);
  const uint64_t high_non_digits = non_digit_bytes(high);
  const int fraction_digits =
      low_non_digits != 0    ? internal::count_trailing_zeros(low_non_digits) >> 3
      : high_non_digits != 0 ? 8 + (internal::count_trailing_zeros(high_non_digits) >> 3)
                             : 16;
  const char* const after = fraction + fraction_digits;
  if (fraction_digits == 0 || fraction_digits == 16 || *after == 'e' || *after == 'E') {
    return false;
  }

  static constexpr uint64_t powers[] = {1,      10,      100,      1000,     10000,
                                        100000, 1000000, 10000000, 100000000};
  // Fraction digits that go into m.
  const int exact = fraction_digits < 16 - integer_digits ? fraction_digits : 16 - integer_digits;
  uint64_t m;
  if (exact == 16 - integer_digits) {
    // Sixteen digits in two whole words: the integer digits with the fraction's first ones (the
    // word at p + 1 holds the bytes after the point one place lower), then the next eight.
    const uint64_t below_point = (uint64_t(1) << (8 * integer_digits)) - 1;
    const uint64_t first_eight = (head & below_point) | (internal::load_word(p + 1) & ~below_point);
    const uint64_t next_eight = internal::load_word(fraction + 8 - integer_digits);
    m = leading_digits_value(first_eight, 8) * powers[8] + leading_digits_value(next_eight, 8);
  } else {
    m = leading_digits_value(head, integer_digits);
    if (exact <= 8) {
      m = m * powers[exact] + leading_digits_value(low, exact);
    } else {
      m = m * powers[8] + leading_digits_value(low, 8);
      m = m * powers[exact - 8] + leading_digits_value(high, exact - 8);
    }
  }
  double d = static_cast<double>(m);
  for (const char* q = fraction + exact; q != after; ++q) {
    // Two statements, each rounded; -ffp-contract=off keeps them from being fused.
    d = d * 10.0;
    d = d + (*q - '0');
  }
  d = d * pow10(-fraction_digits);
  cursor = input.get_data() + (after - input.get_data());
  --out_pos;
  store_signed(out_pos, d, negative);
  return true;
}

// Every step that would pass the end of the text fails, and it fails there: so the number is
// scanned to its end first and the end of the text is checked once.
inline parser::parse_result parser::parse_number(char*& cursor, size_t*& out_pos) {
  const char* const first = cursor;
  const char* const end = input_end;
  const char* p = cursor;
  // Without branches: signs vary too much to predict.
  const bool negative = *p == '-';
  p += negative;
  if constexpr (internal::word_reads) {
    if (end - p >= 32) {
      // The most common shape: 1 to 7 digits and no fraction or exponent, always an integer
      // (below 10^7); the byte after the digits lies in the word, so the text goes on.
      const uint64_t head = internal::load_word(p);
      const uint64_t head_non_digits = non_digit_bytes(head);
      if (head_non_digits != 0) {
        const int digits = internal::count_trailing_zeros(head_non_digits) >> 3;
        const unsigned char after = static_cast<unsigned char>(p[digits]);
        if (after == '.') {
          if (digits != 0 && parse_short_fraction(p, head, digits, negative, cursor, out_pos)) {
            return parse_result(TYPE_DOUBLE);
          }
        } else if (digits != 0 && (after | 0x20) != 'e') {
          const uint32_t magnitude = static_cast<uint32_t>(leading_digits_value(head, digits));
          const uint32_t sign = 0u - static_cast<uint32_t>(negative);
          *--out_pos = (magnitude ^ sign) - sign;
          cursor = input.get_data() + (p + digits - input.get_data());
          return parse_result(TYPE_INTEGER);
        }
      } else {
        // 8 to 15 digits and no fraction or exponent: an integer up to 2147483559, above that
        // the double of the exact value, which the digit steps reach exactly below 2^53.
        const uint64_t tail = internal::load_word(p + 8);
        const uint64_t tail_non_digits = non_digit_bytes(tail);
        if (tail_non_digits != 0) {
          const int more = internal::count_trailing_zeros(tail_non_digits) >> 3;
          const unsigned char after = static_cast<unsigned char>(p[8 + more]);
          if (after != '.' && (after | 0x20) != 'e') {
            static constexpr uint64_t powers[] = {1,     10,     100,     1000,
                                                  10000, 100000, 1000000, 10000000};
            uint64_t m = leading_digits_value(head, 8);
            if (more != 0) {
              m = m * powers[more] + leading_digits_value(tail, more);
            }
            cursor = input.get_data() + (p + 8 + more - input.get_data());
            if (m <= 2147483559) {
              const uint32_t sign = 0u - static_cast<uint32_t>(negative);
              *--out_pos = (static_cast<uint32_t>(m) ^ sign) - sign;
              return parse_result(TYPE_INTEGER);
            }
            --out_pos;
            store_signed(out_pos, static_cast<double>(m), negative);
            return parse_result(TYPE_DOUBLE);
          }
        }
      }
    }
  }
  // The other shapes apart, so that the common ones keep their values in registers.
  --out_pos;
  const number_end general = parse_number_general(first, p, negative, out_pos);
  cursor = general.cursor;
  return general.result;
}

// Any number, digit by digit; its payload goes to the word at payload. first is the number's
// first byte, p its first digit.
SAJSON_NOINLINE inline parser::number_end parser::parse_number_general(const char* first,
                                                                       const char* p, bool negative,
                                                                       size_t* payload) {
  const char* const end = input_end;
  digit_fold fold;
  p = fold_digits(p, end, fold);

  bool try_double = false;
  // 64 bits hold every exponent that 32 bits hold, and more without overflow.
  int64_t exponent = 0;
  if (p != end && *p == '.') {
    try_double = true;
    const char* const fraction = ++p;
    p = fold_digits(p, end, fold);
    exponent = -(p - fraction);
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    try_double = true;
    ++p;
    bool negative_exponent = false;
    if (p != end && (*p == '-' || *p == '+')) {
      negative_exponent = *p == '-';
      ++p;
    }
    int64_t exp_value = 0;
    for (; p != end; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p) - unsigned('0');
      if (digit > 9) {
        break;
      }
      if (exp_value <= INT32_MAX) {
        exp_value = exp_value * 10 + digit;
      }
    }
    if (exp_value > INT32_MAX) {
      // Saturate: far beyond any fraction's digit count, so the sign decides.
      exp_value = int64_t(1) << 40;
    }
    exponent = negative_exponent ? exponent - exp_value : exponent + exp_value;
  }
  char* const cursor = input.get_data() + (p - input.get_data());
  if (p == end) {
    return number_end{cursor, error_at(cursor, "unexpected end of input")};
  }

  // Up to 2147483559 the digits fit a 32-bit integer one at a time (i * 10 + 9 at most).
  if (!try_double && fold.exact && fold.m <= 2147483559) {
    // Two's complement negation when negative: (i ^ -1) + 1.
    const uint32_t sign = 0u - static_cast<uint32_t>(negative);
    *payload = (static_cast<uint32_t>(fold.m) ^ sign) - sign;
    return number_end{cursor, parse_result(TYPE_INTEGER)};
  }
  const double mantissa = fold.exact ? static_cast<double>(fold.m) : fold.d;
  double d = mantissa;
  if (exponent != 0) {
    assert(try_double);
    // pow10 saturates beyond the table, so clamping changes no result.
    const int clamped = exponent > 400 ? 400 : exponent < -400 ? -400 : static_cast<int>(exponent);
    d = d * pow10(clamped);
  }
  // Outside the normal doubles the steps lose the value: an infinity or a NaN where the
  // mantissa overflowed, zero or a subnormal where the power of ten is subnormal or zero.
  // A power of ten below 10^-307 is itself subnormal, short of bits, so even a normal result
  // of it can be far off (4.450147717014403e-308 would come out 1.2 % low).
  // Zero digits (d and mantissa zero) give zero.
  if ((!(d >= DBL_MIN && d <= DBL_MAX) || exponent < -307) && (d != 0.0 || mantissa != 0.0)) {
    d = rescale_number(first, exponent);
  }
  store_signed(payload, d, negative);
  return number_end{cursor, parse_result(TYPE_DOUBLE)};
}

// Recomputes the magnitude of a number whose digit-by-digit value is no normal double (an
// infinity, a NaN, a subnormal number or zero although some digit is not zero): from its first
// 18 significant digits m, the count r of digits after them and the exponent of the whole digit
// string, as m * 10^(exponent + r).
inline double parser::rescale_number(const char* first, int64_t exponent) {
  const char* p = first;
  if (*p == '-') {
    ++p;
  }
  int64_t m = 0;
  int digits = 0;
  int64_t dropped = 0;
  bool fraction = false;
  for (;; ++p) {
    if (*p == '.' && !fraction) {
      fraction = true;
      continue;
    }
    if (*p < '0' || *p > '9') {
      break;
    }
    if (digits < 18) {
      m = m * 10 + (*p - '0');
      if (m != 0) {
        ++digits;
      }
    } else {
      ++dropped;
    }
  }
  if (m == 0) {
    return 0.0;
  }
  int64_t e = exponent + dropped;
  while (m % 10 == 0) {
    m /= 10;
    --digits;
    ++e;
  }
  // The value lies in [10^leading, 10^(leading + 1)).
  const int64_t leading = e + digits - 1;
  if (leading > 308) {
    return std::numeric_limits<double>::infinity();
  }
  if (leading < -325) {
    return 0.0;
  }
  const double mantissa = static_cast<double>(m);
  if (e >= -307) {
    return mantissa * pow10(static_cast<int>(e));
  }
  // Powers below 10^-307 are subnormal and imprecise: scale in two steps through normal numbers.
  const double scaled = mantissa * pow10(static_cast<int>(e + 40));
  return scaled * pow10(-40);
}

inline parser::parse_result parser::parse_string(size_t* tag, char*& cursor, size_t*& out_pos) {
  if (!tag) {
    out_pos -= 2;
    tag = out_pos;
  }
  ++cursor;
  const size_t start = static_cast<size_t>(cursor - input.get_data());
  cursor = skip_plain_string_bytes(cursor, input_end);
  // Mostly the scan has stopped on the closing quote. The byte at the end of the text is the
  // NUL after the text copy, which is no quote.
  if (*cursor == '"') {
    tag[0] = start;
    tag[1] = static_cast<size_t>(cursor - input.get_data());
    ++cursor;
    return parse_result(TYPE_STRING);
  }
  for (; cursor != input_end; ++cursor) {
    const unsigned char b = static_cast<unsigned char>(*cursor);
    if (b < 0x20 || b == '"') {
      break;
    }
    if (b == '\\') {
      // The slow scanner works on the parser's cursor.
      this->cursor = cursor;
      const parse_result result = parse_string_slow(tag, start);
      cursor = this->cursor;
      return result;
    }
  }
  return finish_string(tag, start, cursor, cursor);
}

// Both scanners end here, with the cursor on the end of the text, a byte below 0x20 or the
// closing quote; the content ends at content_end.
inline parser::parse_result parser::finish_string(size_t* tag, size_t start,
                                                  const char* content_end, char*& cursor) {
  if (cursor == input_end) {
    return error_at(cursor, "unexpected end of input");
  }
  const unsigned char b = static_cast<unsigned char>(*cursor);
  if (b < 0x20) {
    this->cursor = cursor;
    return error("illegal unprintable codepoint in string: %d", static_cast<int>(b));
  }
  tag[0] = start;
  tag[1] = static_cast<size_t>(content_end - input.get_data());
  ++cursor;
  return parse_result(TYPE_STRING);
}

inline parser::parse_result parser::parse_string_slow(size_t* tag, size_t start) {
  // Unescaping never lengthens the text, so end never passes the cursor.
  char* end = cursor;
  for (;;) {
    copy_plain_string_bytes(end);
    if (cursor == input_end) {
      break;
    }
    const unsigned char b = static_cast<unsigned char>(*cursor);
    if (b < 0x20 || b == '"') {
      break;
    }
    if (b != '\\') {
      *end++ = static_cast<char>(b);
      ++cursor;
      continue;
    }

    ++cursor;
    if (cursor == input_end) {
      return error("unexpected end of input");
    }
    char replacement;
    switch (*cursor) {
      case '"':
        replacement = '"';
        break;
      case '\\':
        replacement = '\\';
        break;
      case '/':
        replacement = '/';
        break;
      case 'b':
        replacement = '\b';
        break;
      case 'f':
        replacement = '\f';
        break;
      case 'n':
        replacement = '\n';
        break;
      case 'r':
        replacement = '\r';
        break;
      case 't':
        replacement = '\t';
        break;
      case 'u': {
        ++cursor;
        if (!has_remaining_characters(4)) {
          return error("unexpected end of input");
        }
        unsigned int u;
        parse_result result = read_hex(u);
        if (!result) {
          return result;
        }
        unsigned int codepoint = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
          if (!has_remaining_characters(6)) {
            return error("unexpected end of input during UTF-16 surrogate pair");
          }
          if (cursor[0] != '\\' || cursor[1] != 'u') {
            return error("expected \\u");
          }
          cursor += 2;
          unsigned int v;
          result = read_hex(v);
          if (!result) {
            return result;
          }
          if (v < 0xDC00 || v > 0xDFFF) {
            return error("invalid UTF-16 trail surrogate");
          }
          codepoint = (((u - 0xD800) << 10) | (v - 0xDC00)) + 0x10000;
        }
        write_utf8(codepoint, end);
        continue;
      }
      default:
        return error("unknown escape");
    }
    *end++ = replacement;
    ++cursor;
  }
  return finish_string(tag, start, end, cursor);
}

inline parser::parse_result parser::read_hex(unsigned int& result) {
  unsigned int value = 0;
  for (int k = 0; k < 4; ++k) {
    const unsigned char b = static_cast<unsigned char>(*cursor++);
    unsigned int digit;
    if (b >= '0' && b <= '9') {
      digit = b - '0';
    } else if (b >= 'a' && b <= 'f') {
      digit = b - 'a' + 10;
    } else if (b >= 'A' && b <= 'F') {
      digit = b - 'A' + 10;
    } else {
      return error("invalid character in unicode escape");
    }
    value = value * 16 + digit;
  }
  result = value;
  return parse_result(TYPE_STRING);
}

inline void parser::write_utf8(unsigned int codepoint, char*& end) {
  if (codepoint < 0x80) {
    *end++ = static_cast<char>(codepoint);
  } else if (codepoint < 0x800) {
    *end++ = static_cast<char>(0xC0 | (codepoint >> 6));
    *end++ = static_cast<char>(0x80 | (codepoint & 0x3F));
  } else if (codepoint < 0x10000) {
    *end++ = static_cast<char>(0xE0 | (codepoint >> 12));
    *end++ = static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
    *end++ = static_cast<char>(0x80 | (codepoint & 0x3F));
  } else {
    assert(codepoint < 0x200000);
    *end++ = static_cast<char>(0xF0 | (codepoint >> 18));
    *end++ = static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F));
    *end++ = static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
    *end++ = static_cast<char>(0x80 | (codepoint & 0x3F));
  }
}

inline parser::error_result parser::error(const char* format, ...) {
  error_line = 1;
  error_column = 1;
  const char* p = input.get_data();
  while (p < cursor) {
    const char c = *p++;
    if (c == '\r') {
      ++error_line;
      error_column = 1;
      if (p < cursor && *p == '\n') {
        ++p;
      }
    } else if (c == '\n') {
      ++error_line;
      error_column = 1;
    } else {
      ++error_column;
    }
  }
  char buffer[1024];
  buffer[1023] = '\0';
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, 1023, format, args);
  va_end(args);
  error_message = buffer;
  return error_result();
}

/// Parses the text of a JSON document; the result is valid or holds an error.
template <typename StringType>
document parse(const StringType& text) {
  mutable_string_view input(text);
  // new[] of more than 0x0fffffffffffffff words throws std::bad_array_new_length.
  size_t* tape = new size_t[text.length()];
  parser p(input, tape);
  return p.get_document();
}

// The powers of ten of pow10, each the nearest double to its power (the first ones are
// subnormal); out of the way of the code above.
inline const double parser::constants[632] = {
    1e-323, 1e-322, 1e-321, 1e-320, 1e-319, 1e-318, 1e-317, 1e-316, 1e-315, 1e-314, 1e-313, 1e-312,
    1e-311, 1e-310, 1e-309, 1e-308, 1e-307, 1e-306, 1e-305, 1e-304, 1e-303, 1e-302, 1e-301, 1e-300,
    1e-299, 1e-298, 1e-297, 1e-296, 1e-295, 1e-294, 1e-293, 1e-292, 1e-291, 1e-290, 1e-289, 1e-288,
    1e-287, 1e-286, 1e-285, 1e-284, 1e-283, 1e-282, 1e-281, 1e-280, 1e-279, 1e-278, 1e-277, 1e-276,
    1e-275, 1e-274, 1e-273, 1e-272, 1e-271, 1e-270, 1e-269, 1e-268, 1e-267, 1e-266, 1e-265, 1e-264,
    1e-263, 1e-262, 1e-261, 1e-260, 1e-259, 1e-258, 1e-257, 1e-256, 1e-255, 1e-254, 1e-253, 1e-252,
    1e-251, 1e-250, 1e-249, 1e-248, 1e-247, 1e-246, 1e-245, 1e-244, 1e-243, 1e-242, 1e-241, 1e-240,
    1e-239, 1e-238, 1e-237, 1e-236, 1e-235, 1e-234, 1e-233, 1e-232, 1e-231, 1e-230, 1e-229, 1e-228,
    1e-227, 1e-226, 1e-225, 1e-224, 1e-223, 1e-222, 1e-221, 1e-220, 1e-219, 1e-218, 1e-217, 1e-216,
    1e-215, 1e-214, 1e-213, 1e-212, 1e-211, 1e-210, 1e-209, 1e-208, 1e-207, 1e-206, 1e-205, 1e-204,
    1e-203, 1e-202, 1e-201, 1e-200, 1e-199, 1e-198, 1e-197, 1e-196, 1e-195, 1e-194, 1e-193, 1e-192,
    1e-191, 1e-190, 1e-189, 1e-188, 1e-187, 1e-186, 1e-185, 1e-184, 1e-183, 1e-182, 1e-181, 1e-180,
    1e-179, 1e-178, 1e-177, 1e-176, 1e-175, 1e-174, 1e-173, 1e-172, 1e-171, 1e-170, 1e-169, 1e-168,
    1e-167, 1e-166, 1e-165, 1e-164, 1e-163, 1e-162, 1e-161, 1e-160, 1e-159, 1e-158, 1e-157, 1e-156,
    1e-155, 1e-154, 1e-153, 1e-152, 1e-151, 1e-150, 1e-149, 1e-148, 1e-147, 1e-146, 1e-145, 1e-144,
    1e-143, 1e-142, 1e-141, 1e-140, 1e-139, 1e-138, 1e-137, 1e-136, 1e-135, 1e-134, 1e-133, 1e-132,
    1e-131, 1e-130, 1e-129, 1e-128, 1e-127, 1e-126, 1e-125, 1e-124, 1e-123, 1e-122, 1e-121, 1e-120,
    1e-119, 1e-118, 1e-117, 1e-116, 1e-115, 1e-114, 1e-113, 1e-112, 1e-111, 1e-110, 1e-109, 1e-108,
    1e-107, 1e-106, 1e-105, 1e-104, 1e-103, 1e-102, 1e-101, 1e-100, 1e-99,  1e-98,  1e-97,  1e-96,
    1e-95,  1e-94,  1e-93,  1e-92,  1e-91,  1e-90,  1e-89,  1e-88,  1e-87,  1e-86,  1e-85,  1e-84,
    1e-83,  1e-82,  1e-81,  1e-80,  1e-79,  1e-78,  1e-77,  1e-76,  1e-75,  1e-74,  1e-73,  1e-72,
    1e-71,  1e-70,  1e-69,  1e-68,  1e-67,  1e-66,  1e-65,  1e-64,  1e-63,  1e-62,  1e-61,  1e-60,
    1e-59,  1e-58,  1e-57,  1e-56,  1e-55,  1e-54,  1e-53,  1e-52,  1e-51,  1e-50,  1e-49,  1e-48,
    1e-47,  1e-46,  1e-45,  1e-44,  1e-43,  1e-42,  1e-41,  1e-40,  1e-39,  1e-38,  1e-37,  1e-36,
    1e-35,  1e-34,  1e-33,  1e-32,  1e-31,  1e-30,  1e-29,  1e-28,  1e-27,  1e-26,  1e-25,  1e-24,
    1e-23,  1e-22,  1e-21,  1e-20,  1e-19,  1e-18,  1e-17,  1e-16,  1e-15,  1e-14,  1e-13,  1e-12,
    1e-11,  1e-10,  1e-9,   1e-8,   1e-7,   1e-6,   1e-5,   1e-4,   1e-3,   1e-2,   1e-1,   1e0,
    1e1,    1e2,    1e3,    1e4,    1e5,    1e6,    1e7,    1e8,    1e9,    1e10,   1e11,   1e12,
    1e13,   1e14,   1e15,   1e16,   1e17,   1e18,   1e19,   1e20,   1e21,   1e22,   1e23,   1e24,
    1e25,   1e26,   1e27,   1e28,   1e29,   1e30,   1e31,   1e32,   1e33,   1e34,   1e35,   1e36,
    1e37,   1e38,   1e39,   1e40,   1e41,   1e42,   1e43,   1e44,   1e45,   1e46,   1e47,   1e48,
    1e49,   1e50,   1e51,   1e52,   1e53,   1e54,   1e55,   1e56,   1e57,   1e58,   1e59,   1e60,
    1e61,   1e62,   1e63,   1e64,   1e65,   1e66,   1e67,   1e68,   1e69,   1e70,   1e71,   1e72,
    1e73,   1e74,   1e75,   1e76,   1e77,   1e78,   1e79,   1e80,   1e81,   1e82,   1e83,   1e84,
    1e85,   1e86,   1e87,   1e88,   1e89,   1e90,   1e91,   1e92,   1e93,   1e94,   1e95,   1e96,
    1e97,   1e98,   1e99,   1e100,  1e101,  1e102,  1e103,  1e104,  1e105,  1e106,  1e107,  1e108,
    1e109,  1e110,  1e111,  1e112,  1e113,  1e114,  1e115,  1e116,  1e117,  1e118,  1e119,  1e120,
    1e121,  1e122,  1e123,  1e124,  1e125,  1e126,  1e127,  1e128,  1e129,  1e130,  1e131,  1e132,
    1e133,  1e134,  1e135,  1e136,  1e137,  1e138,  1e139,  1e140,  1e141,  1e142,  1e143,  1e144,
    1e145,  1e146,  1e147,  1e148,  1e149,  1e150,  1e151,  1e152,  1e153,  1e154,  1e155,  1e156,
    1e157,  1e158,  1e159,  1e160,  1e161,  1e162,  1e163,  1e164,  1e165,  1e166,  1e167,  1e168,
    1e169,  1e170,  1e171,  1e172,  1e173,  1e174,  1e175,  1e176,  1e177,  1e178,  1e179,  1e180,
    1e181,  1e182,  1e183,  1e184,  1e185,  1e186,  1e187,  1e188,  1e189,  1e190,  1e191,  1e192,
    1e193,  1e194,  1e195,  1e196,  1e197,  1e198,  1e199,  1e200,  1e201,  1e202,  1e203,  1e204,
    1e205,  1e206,  1e207,  1e208,  1e209,  1e210,  1e211,  1e212,  1e213,  1e214,  1e215,  1e216,
    1e217,  1e218,  1e219,  1e220,  1e221,  1e222,  1e223,  1e224,  1e225,  1e226,  1e227,  1e228,
    1e229,  1e230,  1e231,  1e232,  1e233,  1e234,  1e235,  1e236,  1e237,  1e238,  1e239,  1e240,
    1e241,  1e242,  1e243,  1e244,  1e245,  1e246,  1e247,  1e248,  1e249,  1e250,  1e251,  1e252,
    1e253,  1e254,  1e255,  1e256,  1e257,  1e258,  1e259,  1e260,  1e261,  1e262,  1e263,  1e264,
    1e265,  1e266,  1e267,  1e268,  1e269,  1e270,  1e271,  1e272,  1e273,  1e274,  1e275,  1e276,
    1e277,  1e278,  1e279,  1e280,  1e281,  1e282,  1e283,  1e284,  1e285,  1e286,  1e287,  1e288,
    1e289,  1e290,  1e291,  1e292,  1e293,  1e294,  1e295,  1e296,  1e297,  1e298,  1e299,  1e300,
    1e301,  1e302,  1e303,  1e304,  1e305,  1e306,  1e307,  1e308,
};

}  // namespace sajson

#undef SAJSON_ALWAYS_INLINE
#undef SAJSON_NOINLINE
#undef SAJSON_PRINTF_FORMAT
#undef SAJSON_LITTLE_ENDIAN
#undef SAJSON_SIMD
#undef SAJSON_WORD_READS
