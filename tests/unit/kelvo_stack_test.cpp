// The thread stack size of the VM body: what the JVM options ask for, and the JVM's default.

#include <cstring>

#include "kelvo_test_support.h"

namespace {

/// The size requestedThreadStackSize reads from a record with these options.
uint64_t sizeFor(const std::vector<std::string>& optionStrings) {
  // optionString is a pointer to writable characters, so the options point into this private copy.
  // It has to outlive the call below and must not be resized once the pointers are taken.
  std::vector<std::string> copies = optionStrings;
  std::vector<JavaVMOption> options(copies.size());
  for (size_t i = 0; i < copies.size(); ++i) {
    options[i].optionString = &copies[i][0];
    options[i].extraInfo = nullptr;
  }
  JavaVMInitArgs args;
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(options.size());
  args.options = options.data();
  args.ignoreUnrecognized = JNI_TRUE;
  return requestedThreadStackSize(args);
}

constexpr uint64_t KB = 1024;
constexpr uint64_t MB = 1024 * KB;
constexpr uint64_t GB = 1024 * MB;

// -Xss counts bytes and ThreadStackSize counts units of 1024 bytes, so a suffix multiplies on top
// of that: 1k is 1024 * 1024 bytes, one MB. Leading zeros stay decimal.
TEST(StackSizeTest, Units) {
  struct Case {
    const char* option;
    uint64_t size;
  } cases[] = {
      {"-Xss1048576", 1048576},
      {"-Xss300000", 300000},
      {"-Xss512k", 512 * KB},
      {"-Xss512K", 512 * KB},
      {"-Xss64m", 64 * MB},
      {"-Xss64M", 64 * MB},
      {"-Xss1g", GB},
      {"-Xss1G", GB},
      {"-Xss007m", 7 * MB},
      {"-XX:ThreadStackSize=2048", 2 * MB},
      {"-XX:ThreadStackSize=1", KB},
      {"-XX:ThreadStackSize=1k", MB},
      {"-XX:ThreadStackSize=1M", GB},
      {"-Xss0", 0},
      {"-XX:ThreadStackSize=0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(sizeFor({c.option}), c.size);
  }
}

TEST(StackSizeTest, TheLastOneWins) {
  EXPECT_EQ(sizeFor({"-Xss1m", "-Xss2m"}), 2 * MB);
  EXPECT_EQ(sizeFor({"-Xss1m", "-XX:ThreadStackSize=3072"}), 3 * MB);
  EXPECT_EQ(sizeFor({"-XX:ThreadStackSize=3072", "-Xss1m"}), MB);
  // A zero is a well-formed size and replaces the earlier 8m like any other value.
  EXPECT_EQ(sizeFor({"-Xss8m", "-Dx=1", "-Xmx1g", "-Xss0"}), 0u);
  EXPECT_EQ(sizeFor({"-Xss8m", "-Xss0", "-Xss4k"}), 4 * KB);
}

TEST(StackSizeTest, Absent) {
  EXPECT_EQ(sizeFor({}), 0u);
  // The option's name must match from its first character, in this letter case and up to the
  // equals sign.
  EXPECT_EQ(
      sizeFor({"-Djava.class.path=-Xss2m", "-Dsun.java.command=Main -Xss2m", "-Xmx2m",
               "-XX:MaxJavaStackTraceDepth=4096", "-XX:ThreadStackSizeX=5", "-xss2m", "-XSS2m"}),
      0u);
}

// The JVM refuses a malformed size with its own message; until then it changes nothing.
TEST(StackSizeTest, MalformedValuesDoNotCount) {
  const char* malformed[] = {
      "-Xss",
      "-Xssm",
      "-Xss2mb",
      "-Xss2 m",
      "-Xss 2m",
      "-Xss-2m",
      "-Xss+2m",
      "-Xss2.5m",
      "-Xss2x",
      "-Xss2t",
      "-Xss0x10",
      "-XX:ThreadStackSize=",
      "-XX:ThreadStackSize=-1",
      "-XX:ThreadStackSize=1kk",
      "-Xss99999999999999999999",
      "-Xss18446744073709551615k",
      "-XX:ThreadStackSize=18014398509481984",
  };
  for (const char* option : malformed) {
    SCOPED_TRACE(option);
    EXPECT_EQ(sizeFor({option}), 0u);
    // The earlier 3m must survive, so a malformed value is skipped and not read as zero.
    EXPECT_EQ(sizeFor({"-Xss3m", option}), 3 * MB);
  }
  // The largest values that fit in 64 bits. One more unit, 18014398509481984 * 1024, is exactly
  // 2^64 and stands in the malformed list.
  EXPECT_EQ(sizeFor({"-Xss18446744073709551615"}), UINT64_MAX);
  EXPECT_EQ(sizeFor({"-XX:ThreadStackSize=18014398509481983"}), 18014398509481983u * KB);
}

// Fills in the size only for a version 1.1 record whose size starts at zero, then returns an
// error. The test still expects 1536 KB, so the size counts whatever the return value is.
jint giveStackSize(void* args) {
  auto* args11 = static_cast<JDK1_1InitArgs*>(args);
  if (args11->version != JNI_VERSION_1_1 || args11->javaStackSize != 0) return JNI_OK;
  args11->version = JNI_VERSION_1_2;
  args11->javaStackSize = 1536 * 1024;
  return JNI_ERR;
}

jint giveNothing(void* /*args*/) { return JNI_ERR; }

// A negative size must give 0, not a huge unsigned number.
jint giveNegative(void* args) {
  static_cast<JDK1_1InitArgs*>(args)->javaStackSize = -1;
  return JNI_OK;
}

TEST(StackSizeTest, DefaultFromTheJni11Record) {
  EXPECT_EQ(defaultThreadStackSize(giveStackSize), 1536 * KB);
  EXPECT_EQ(defaultThreadStackSize(giveNothing), 0u);
  EXPECT_EQ(defaultThreadStackSize(giveNegative), 0u);
}

}  // namespace
