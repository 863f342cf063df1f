// A second translation unit that includes the parser header: a function defined there
// without `inline` makes the link of the test executable fail.
#include <gtest/gtest.h>

#include "sajson.h"

TEST(InlineTest, HeaderLinksFromTwoTranslationUnits) {
  const sajson::document doc = sajson::parse(sajson::literal("{\"a\":[1.5,\"x\"]}"));
  ASSERT_TRUE(doc.is_valid());
  const sajson::value a = doc.get_root().get_object_value(0);
  EXPECT_EQ(1.5, a.get_array_element(0).get_double_value());
  EXPECT_EQ("x", a.get_array_element(1).as_string());
}
