#pragma once
// The launcher's help text, for the tests that ask the real option table for it: the unit test
// of setCmdLineArguments and the end-to-end test of the executable.

#include <string>

namespace test_support {

/// What "-c -h" prints on standard output for an executable named executableName.
inline std::string launcherHelp(const std::string& executableName) {
  return "Usage: " + executableName + " [java arguments]\n" +  //
         "       " + executableName + " -c [options] [-- [java arguments]]\n" +
         "\n"
         "Options:\n"
         "  -c, --cli\n"
         "      Enables this command line interface.\n"
         "\n"
         "  -h, --help\n"
         "      Shows help.\n"
         "\n"
         "  --cwd\n"
         "      Sets the working directory.\n"
         "\n"
         "  --config[=config.json]\n"
         "      Specifies the configuration file.\n"
         "\n"
         "  -v, --verbose\n"
         "      Prints additional information.\n"
         "\n"
         "  --console\n"
         "      Attachs a console window. [Windows only]\n"
         "\n"
         "  -J=-Xmx512m\n"
         "      JVM argument\n"
         "\n";
}

}  // namespace test_support
