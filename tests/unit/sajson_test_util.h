#pragma once
// Helpers shared by the sajson unit tests.

#include <cstdint>
#include <cstring>
#include <string>

#include "sajson.h"

namespace sajson_test {

/// Parses text (up to its first NUL, as the launcher does).
inline sajson::document parseText(const std::string& text) {
  return sajson::parse(sajson::literal(text.c_str()));
}

/// A parse into a tape of exactly as many words as the text has bytes, as sajson::parse makes
/// it, followed by guard words that the parser must never write; the text copy stays in reach.
class TapeParse {
 public:
  explicit TapeParse(const char* text)
      : view(sajson::literal(text)),
        length(std::strlen(text)),
        tape(guarded(length)),
        doc(sajson::parser(view, tape).get_document()) {}

  /// True when no guard word after the tape was written; only to be asked after a parse that
  /// succeeded (a failed one frees the tape).
  bool guardsIntact() const {
    for (size_t k = 0; k < guard_words; ++k) {
      if (tape[length + k] != guard_pattern) {
        return false;
      }
    }
    return true;
  }

  sajson::mutable_string_view view;
  size_t length;
  size_t* tape;
  sajson::document doc;

 private:
  static constexpr size_t guard_words = 4;
  static constexpr size_t guard_pattern = 0xa5a5a5a5a5a5a5a5u;

  static size_t* guarded(size_t length) {
    size_t* words = new size_t[length + guard_words];
    for (size_t k = 0; k < guard_words; ++k) {
      words[length + k] = guard_pattern;
    }
    return words;
  }
};

/// The bit pattern of a double.
inline uint64_t bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

/// The double of a bit pattern.
inline double fromBits(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

}  // namespace sajson_test
