// dropt.h as a C program uses it: dropt_c_api.c is compiled as C and linked with the parser.

#include "dropt_c_api.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// Takes the strings by value, so that the parser gets writable characters that stay alive during
// the call.
std::string runFromC(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  char* text = dropt_c_api_run(argv.data());
  EXPECT_NE(text, nullptr);
  // EXPECT_NE does not stop the function, and a std::string must not be built from a null pointer.
  std::string result = text != nullptr ? text : "";
  free(text);
  return result;
}

TEST(CApiTest, ParseAndHelpFromC) {
  const std::string help =
      "  -v, --verbose\n      Prints more.\n\n"
      "  -l, --level=n\n      Sets the level.\n\n"
      "  --name=text\n      Names it.\n\n";
  EXPECT_EQ(runFromC({"--VERBOSE", "-L", "7", "--Name=x", "rest"}),
            "error 0 [] verbose 1 level 7 name x rest rest\n" + help);
  // The failing argument is consumed: verbose keeps the 1 set before it, level stays 0, and the
  // argument left is the one after it.
  EXPECT_EQ(runFromC({"-v", "--level=2x", "rest"}),
            "error 6 [Invalid value for option --level: 2x] verbose 1 level 0 name (none) rest "
            "rest\n" +
                help);
  // The unknown option is consumed too, so nothing is left.
  EXPECT_EQ(
      runFromC({"--colour"}),
      "error 4 [Invalid option: --colour] verbose 0 level 0 name (none) rest (none)\n" + help);
}

}  // namespace
