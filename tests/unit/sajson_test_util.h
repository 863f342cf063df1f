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

/// A parse that keeps the text copy and the tape in reach, so that tests can read them word
/// by word; the tape stays valid while doc lives and the parse succeeded.
class TapeParse {
 public:
  explicit TapeParse(const char* text)
      : view(sajson::literal(text)),
        tape(new size_t[std::strlen(text)]),
        doc(sajson::parser(view, tape).get_document()) {}

  /// The word at index of the tape.
  size_t word(size_t index) const { return tape[index]; }

  sajson::mutable_string_view view;
  size_t* tape;
  sajson::document doc;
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
