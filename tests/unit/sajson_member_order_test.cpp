// Member order of objects: every object's members in key order, also where objects repeat the
// keys of an earlier one (whose order the parser reuses) or nearly repeat them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sajson.h"
#include "sajson_test_util.h"

using sajson_test::parseText;

namespace {

/// Key order: shorter first, then bytewise as unsigned bytes.
bool keyLess(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) {
    return a.size() < b.size();
  }
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

/// The JSON text of a key: bytes that need it escaped, one in three of the others as \u.
std::string quoted(const std::string& key) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t k = 0; k < key.size(); ++k) {
    const unsigned char b = static_cast<unsigned char>(key[k]);
    if (b < 0x20 || b == '"' || b == '\\' || (b < 0x80 && k % 3 == 2)) {
      out += "\\u00";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out + "\"";
}

/// An object of the keys, each member's value its position in keys.
std::string objectText(const std::vector<std::string>& keys) {
  std::string out = "{";
  for (size_t k = 0; k < keys.size(); ++k) {
    out += (k ? "," : "") + quoted(keys[k]) + ":" + std::to_string(k);
  }
  return out + "}";
}

/// Checks that the object holds the keys in key order, each with its own value.
void expectKeyOrder(const sajson::value& object, const std::vector<std::string>& keys) {
  ASSERT_EQ(sajson::TYPE_OBJECT, object.get_type());
  ASSERT_EQ(keys.size(), object.get_length());
  std::vector<size_t> order(keys.size());
  for (size_t k = 0; k < order.size(); ++k) {
    order[k] = k;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return keyLess(keys[a], keys[b]); });
  for (size_t k = 0; k < order.size(); ++k) {
    const sajson::string key = object.get_object_key(k);
    ASSERT_EQ(keys[order[k]], std::string(key.data(), key.length())) << "member " << k;
    const std::string& expected = keys[order[k]];
    const int value = object.get_object_value(k).get_integer_value();
    // Members with equal keys may stand in either order.
    ASSERT_EQ(expected, keys[static_cast<size_t>(value)]) << "member " << k;
  }
}

}  // namespace

// Objects that repeat an earlier object's keys, in the same order or with one change: keys
// swapped (also two of the same length and first seven bytes, which only a whole comparison
// tells apart), renamed past their seventh byte, one made a byte longer, a duplicate; each object
// must come out in its own key order.
TEST(MemberOrderTest, RepeatedAndNearlyRepeatedKeys) {
  const std::vector<std::string> base = {"id",
                                         "id_str",
                                         "name",
                                         "screen_name",
                                         "location",
                                         "profile_link_color",
                                         "profile_text_color",
                                         "profile_image_url",
                                         "profile_background_tile",
                                         "profile_image_url_https",
                                         "url",
                                         "followers_count",
                                         "friends_count",
                                         "lang",
                                         "profile_sidebar_border_color",
                                         "profile_background_image_url",
                                         "verified",
                                         "a",
                                         "",
                                         "default_profile",
                                         "default_profile_image",
                                         "profile_use_background_image",
                                         "profile_sidebar_fill_color"};
  struct Case {
    const char* name;
    std::vector<std::string> keys;
  };
  std::vector<Case> cases;
  for (size_t count : {8, 9, 16, 23}) {
    std::vector<std::string> keys(base.begin(), base.begin() + count);
    cases.push_back({"same keys", keys});
    std::vector<std::string> swapped = keys;
    std::swap(swapped[1], swapped[count - 1]);
    cases.push_back({"two keys swapped", swapped});
    std::vector<std::string> alike = keys;
    // profile_link_color and profile_text_color: the same length and first seven bytes.
    std::swap(alike[5], alike[6]);
    cases.push_back({"keys alike in their first seven bytes swapped", alike});
    std::vector<std::string> renamed = keys;
    // Same length and first seven bytes as before, another order among equals.
    for (std::string& key : renamed) {
      if (key.size() > 8) {
        key.back() = static_cast<char>(key.back() == 'z' ? 'A' : 'z');
      }
    }
    cases.push_back({"tails renamed", renamed});
    cases.push_back({"same keys again", keys});
    std::vector<std::string> longer = keys;
    longer[count / 2] += "x";
    cases.push_back({"one key longer", longer});
    std::vector<std::string> duplicated = keys;
    duplicated[0] = duplicated[count - 1];
    cases.push_back({"a duplicate key", duplicated});
    cases.push_back({"same keys at last", keys});
  }
  // All objects in one document, so that each meets what the ones before it left behind.
  std::string text = "[";
  for (size_t k = 0; k < cases.size(); ++k) {
    text += (k ? "," : "") + objectText(cases[k].keys);
  }
  text += "]";
  const sajson::document doc = parseText(text);
  ASSERT_TRUE(doc.is_valid()) << doc.get_error_message();
  const sajson::value root = doc.get_root();
  ASSERT_EQ(cases.size(), root.get_length());
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(std::string(cases[k].name) + ", object " + std::to_string(k) + ", " +
                 std::to_string(cases[k].keys.size()) + " members");
    expectKeyOrder(root.get_array_element(k), cases[k].keys);
  }
}

// Generated documents of many objects: sizes from 0 to 70 members, keys of 0 to 300 bytes from a
// small alphabet (so that lengths and prefixes collide often), bytes above 0x7f, escapes, and
// objects drawn from a few key sets, shuffled or altered, so that repeated shapes are common.
TEST(MemberOrderTest, GeneratedObjects) {
  std::mt19937 random(20261221);
  const std::string alphabet = std::string("ab_\x7f\xc3\xa9\n", 7);
  auto randomKey = [&]() {
    const size_t lengths[] = {0, 1, 6, 7, 8, 9, 15, 16, 17, 254, 255, 256, 300};
    const size_t length = random() % 4 == 0 ? lengths[random() % 13] : random() % 20;
    std::string key = random() % 2 ? "prefix__" : "";
    key.resize(std::max(key.size(), length), 'a');
    key.resize(length);
    for (size_t k = key.size() > 8 ? 8 : 0; k < length; ++k) {
      key[k] = alphabet[random() % alphabet.size()];
    }
    return key;
  };
  std::vector<std::vector<std::string>> sets;
  for (size_t count : {3, 8, 12, 23, 40, 48, 49, 70}) {
    std::vector<std::string> keys;
    for (size_t k = 0; k < count; ++k) {
      keys.push_back(randomKey());
    }
    sets.push_back(keys);
  }
  for (int document = 0; document < 20; ++document) {
    std::vector<std::vector<std::string>> objects;
    for (int k = 0; k < 60; ++k) {
      std::vector<std::string> keys = sets[random() % sets.size()];
      switch (random() % 4) {
        case 0:
          break;
        case 1:
          std::shuffle(keys.begin(), keys.end(), random);
          break;
        case 2:
          keys[random() % keys.size()] = randomKey();
          break;
        default:
          if (!keys.empty() && keys.back().size() > 8) {
            keys.back()[keys.back().size() - 1] ^= 1;
          }
          break;
      }
      objects.push_back(keys);
    }
    std::string text = "[";
    for (size_t k = 0; k < objects.size(); ++k) {
      // Some objects nested in a member of another, which closes after them.
      text += (k ? "," : "") + std::string(k % 5 == 4 ? "{\"o\":" : "") + objectText(objects[k]) +
              (k % 5 == 4 ? "}" : "");
    }
    text += "]";
    const sajson::document doc = parseText(text);
    ASSERT_TRUE(doc.is_valid()) << doc.get_error_message();
    const sajson::value root = doc.get_root();
    ASSERT_EQ(objects.size(), root.get_length());
    for (size_t k = 0; k < objects.size(); ++k) {
      SCOPED_TRACE("document " + std::to_string(document) + ", object " + std::to_string(k));
      sajson::value object = root.get_array_element(k);
      if (k % 5 == 4) {
        object = object.get_object_value(0);
      }
      expectKeyOrder(object, objects[k]);
    }
  }
}

// A key that ends near the end of the text, where its first eight bytes are not all there.
TEST(MemberOrderTest, KeysAtTheEndOfTheText) {
  std::vector<std::string> keys;
  for (const char* key : {"h", "g", "f", "e", "d", "c", "b", "a", "ba", "ab"}) {
    keys.push_back(key);
  }
  const std::string text = objectText(keys);
  const sajson::document doc = parseText(text);
  ASSERT_TRUE(doc.is_valid()) << doc.get_error_message();
  expectKeyOrder(doc.get_root(), keys);
}
