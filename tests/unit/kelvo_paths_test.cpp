/*
 * Runs one table of paths through getExecutableDirectory and getExecutableName, which must split
 * each path at the same place: the last slash, or the last backslash if there is no slash. The
 * separator itself belongs to neither part.
 */
#include <gtest/gtest.h>

#include "kelvo.h"

namespace {

struct PathCase {
  const char* name;
  const char* path;
  const char* directory;
  const char* file;
};

const PathCase kPathCases[] = {
    {"Absolute", "/opt/app/kelvo", "/opt/app", "kelvo"},
    {"RootDirectory", "/app", "", "app"},
    {"Relative", "./bin/app", "./bin", "app"},
    {"NoSeparator", "app", "", "app"},
    {"Empty", "", "", ""},
    {"TrailingSlash", "/opt/app/", "/opt/app", ""},
    {"BackslashesOnly", "C:\\tools\\app", "C:\\tools", "app"},
    {"SlashWinsOverBackslash", "a/b\\c", "a", "b\\c"},
    {"LeadingBackslash", "\\app", "", "app"},
};

TEST(ExecutablePathTest, DirectoryAndName) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(getExecutableDirectory(c.path), c.directory);
    EXPECT_EQ(getExecutableName(c.path), c.file);
  }
}

}  // namespace
