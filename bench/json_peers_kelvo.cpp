// Kelvo's parse for json_peers, compiled apart from the peers' headers.
#include <cstdint>

#include "sajson.h"

/// Parses text; the root's length, or SIZE_MAX when the text is not valid.
size_t kelvoParse(const sajson::literal& text) {
  const sajson::document doc = sajson::parse(text);
  return doc.is_valid() ? doc.get_root().get_length() : SIZE_MAX;
}
