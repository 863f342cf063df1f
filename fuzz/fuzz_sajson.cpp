// Parses arbitrary bytes and walks the whole document: every value, every key, every string,
// checking that the tape is consistent. The text sits in an exactly sized allocation so that
// the sanitizer sees any read past its end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sajson.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

size_t walk(const sajson::value& root, size_t textLength) {
  size_t visited = 0;
  std::vector<sajson::value> pending{root};
  while (!pending.empty()) {
    const sajson::value v = pending.back();
    pending.pop_back();
    ++visited;
    switch (v.get_type()) {
      case sajson::TYPE_ARRAY:
        for (size_t k = 0; k < v.get_length(); ++k) {
          pending.push_back(v.get_array_element(k));
        }
        break;
      case sajson::TYPE_OBJECT: {
        const size_t length = v.get_length();
        for (size_t k = 0; k < length; ++k) {
          const sajson::string key = v.get_object_key(k);
          check(key.length() <= textLength);
          if (k > 0) {
            // Keys are sorted: shorter first, then bytewise.
            const sajson::string before = v.get_object_key(k - 1);
            check(before.length() < key.length() ||
                  (before.length() == key.length() &&
                   std::memcmp(before.data(), key.data(), key.length()) <= 0));
          }
          const size_t found = v.find_object_key(key);
          check(found < length);
          const sajson::string match = v.get_object_key(found);
          check(match.length() == key.length() &&
                std::memcmp(match.data(), key.data(), key.length()) == 0);
          pending.push_back(v.get_object_value(k));
        }
        break;
      }
      case sajson::TYPE_STRING:
        check(v.as_string().size() <= textLength);
        break;
      case sajson::TYPE_INTEGER:
        (void)v.get_integer_value();
        break;
      case sajson::TYPE_DOUBLE:
        (void)v.get_double_value();
        break;
      case sajson::TYPE_NULL:
      case sajson::TYPE_FALSE:
      case sajson::TYPE_TRUE:
        break;
      default:
        check(false);
    }
  }
  return visited;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser reads a NUL-terminated text; stop at the first NUL as the launcher does.
  const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<char[]> text(new char[length + 1]);
  std::memcpy(text.get(), data, length);
  text[length] = '\0';

  const sajson::document doc = sajson::parse(sajson::literal(text.get()));
  if (!doc.is_valid()) {
    check(!doc.get_error_message().empty());
    check(doc.get_error_line() >= 1 && doc.get_error_column() >= 1);
    check(doc.get_error_line() + doc.get_error_column() <= length + 2);
    check(doc.get_root().get_type() == sajson::TYPE_NULL);
    return 0;
  }
  const sajson::type rootType = doc.get_root().get_type();
  check(rootType == sajson::TYPE_ARRAY || rootType == sajson::TYPE_OBJECT);
  // Every value has at least one byte of text.
  check(walk(doc.get_root(), length) <= length);
  return 0;
}
