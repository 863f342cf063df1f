#include "modified_utf8.h"

namespace {

void encodeUtf8Unit(std::string& out, unsigned unit) {
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string toModifiedUtf8(const std::string& text) {
  // U+FFFD, which stands for each malformed part.
  static const char replacementCharacter[] = "\xEF\xBF\xBD";
  const size_t size = text.size();
  const auto byteAt = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
  const auto continuesAt = [&](size_t k) { return k < size && isContinuationByte(byteAt(k)); };
  std::string out;
  out.reserve(size);
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = byteAt(i);
    // The bytes taken by this character, or by this malformed part when it is not valid.
    size_t length = 1;
    bool valid = false;
    if (lead == 0) {
      out += "\xC0\x80";  // modified UTF-8 holds no zero byte
      ++i;
      continue;
    }
    if (lead < 0x80) {
      valid = true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      if (continuesAt(i + 1)) {
        valid = true;
        length = 2;
      }
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      // E0 80..9F would be an overlong form.
      if (continuesAt(i + 1) && !(lead == 0xE0 && byteAt(i + 1) < 0xA0)) {
        length = continuesAt(i + 2) ? 3 : 2;
        // ED A0..BF is a surrogate: java replaces the three bytes as one.
        valid = length == 3 && !(lead == 0xED && byteAt(i + 1) >= 0xA0);
      }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      // F0 80..8F would be an overlong form, F4 90.. lies beyond U+10FFFF.
      if (continuesAt(i + 1) && !(lead == 0xF0 && byteAt(i + 1) < 0x90) &&
          !(lead == 0xF4 && byteAt(i + 1) > 0x8F)) {
        length = !continuesAt(i + 2) ? 2 : !continuesAt(i + 3) ? 3 : 4;
        valid = length == 4;
      }
    }
    if (!valid) {
      out += replacementCharacter;
    } else if (length == 4) {
      const unsigned codePoint = ((lead & 0x07u) << 18) | ((byteAt(i + 1) & 0x3Fu) << 12) |
                                 ((byteAt(i + 2) & 0x3Fu) << 6) | (byteAt(i + 3) & 0x3Fu);
      const unsigned offset = codePoint - 0x10000;
      encodeUtf8Unit(out, 0xD800 + (offset >> 10));
      encodeUtf8Unit(out, 0xDC00 + (offset & 0x3FF));
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}
