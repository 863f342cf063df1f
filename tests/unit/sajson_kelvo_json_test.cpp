// kelvo-json, byte for byte: the dump of every kind of value, standard input,
// the cut at the first NUL byte, parse failures, unreadable files and usage.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"
#include "temp_dir.h"

using namespace std::string_literals;
using test_process::ProcessResult;
using test_process::runProcess;
using test_support::TempDir;

namespace {

const char* const kTool = KELVO_BINARY_DIR "/kelvo-json";

/// Runs kelvo-json on a file holding text.
ProcessResult runOnFile(const std::string& text, std::string* pathOut = nullptr) {
  TempDir dir;
  std::string path = dir.write("doc.json", text);
  if (pathOut) *pathOut = path;
  return runProcess({kTool, path});
}

struct DumpCase {
  const char* name;
  std::string text;  ///< the file's bytes (std::string, so that it may hold NUL)
  std::string dump;  ///< the expected output line, without its newline
};

const DumpCase kDumps[] = {
    {"KeysShorterFirst", R"({"b":1,"aa":2,"a":3})", R"({"a":3,"b":1,"aa":2})"},
    // Bytes compare unsigned: 0xC3 sorts after every ASCII byte.
    {"KeysBytewise", "{\"ab\":1,\"z\":2,\"\xc3\xa9\":3,\"Z\":4}",
     "{\"Z\":4,\"z\":2,\"ab\":1,\"\xc3\xa9\":3}"},
    // Keys are ordered by their bytes after unescaping, not by their source.
    {"KeysAfterEscapes", R"({"\u00e9":1,"ab":2,"\u0063":3})", "{\"c\":3,\"ab\":2,\"\xc3\xa9\":1}"},
    {"EqualKeysBothKept", R"({"k":1,"k":1})", R"({"k":1,"k":1})"},
    {"Nested", R"({"b":[1,{"d":true,"c":null}],"a":{"y":false,"x":[]}})",
     R"({"a":{"x":[],"y":false},"b":[1,{"c":null,"d":true}]})"},
    {"Empty", R"([[],{},"",{"":""}])", R"([[],{},"",{"":""}])"},
    {"Literals", "[null,true,false]", "[null,true,false]"},
    {"WhitespaceDropped", " \t\r\n[ 1 ,\n\t2 , { \"a\" :\r\n 3 } ] \n", R"([1,2,{"a":3}])"},
    {"TrailingCommas", R"([1,{"a":[],},])", R"([1,{"a":[]}])"},
    // Control bytes become \u00XX with lower-case digits, whatever the escape.
    {"ControlEscapes", R"(["\u0000\u0001\u001F\u001a\b\f\n\r\t\u0020"])",
     R"(["\u0000\u0001\u001f\u001a\u0008\u000c\u000a\u000d\u0009 "])"},
    {"ControlEscapesInKey", R"({"\n\u001B":0})", R"({"\u000a\u001b":0})"},
    {"QuoteAndBackslash", R"(["a\"b\\c\/d\u0022\u005c"])", R"(["a\"b\\c/d\"\\"])"},
    {"QuoteAndBackslashInKey", R"({"k\"\\":1})", R"({"k\"\\":1})"},
    // DEL and bytes from 0x80 on are written raw, valid UTF-8 or not.
    {"DelAndHighBytesRaw", "[\"\x7f\x80\xbf\xc3\xa9\xff\"]", "[\"\x7f\x80\xbf\xc3\xa9\xff\"]"},
    {"EscapedDelAndHighCodePoints", R"(["\u007f\u0080\u00ff\u20AC\uD834\uDD1E"])",
     "[\"\x7f\xc2\x80\xc3\xbf\xe2\x82\xac\xf0\x9d\x84\x9e\"]"},
    {"EscapedNulInValue", R"(["a\u0000b"])", R"(["a\u0000b"])"},
    {"Integers", "[0,-0,7,-12,007,2147483559,-2147483559,00000000001]",
     "[0,0,7,-12,7,2147483559,-2147483559,1]"},
    // Past 214748355 the next digit goes to a double.
    {"IntegersTurnDouble", "[2147483560,2147483647,-2147483560,12345678901]",
     "[2147483560.0,2147483647.0,-2147483560.0,12345678901.0]"},
    {"Doubles", "[1.5e3,1e-2,0.1,1E+2,1.0,-0.0,0.5,1e22,1e16,1e17,1e-7]",
     "[1500.0,0.01,0.10000000000000001,100.0,1.0,-0.0,0.5,1e+22,10000000000000000.0,1e+17,"
     "9.9999999999999995e-08]"},
    // One mantissa, scaled once: 314159 * 1e-5, not the double nearest to 3.14159.
    {"DoubleScaledOnce", "[3.14159]", "[3.1415900000000003]"},
    {"LooseNumbers", "[-,-.5,1.,1e,2.e+3,-01]", "[0,-0.5,1.0,1.0,2000.0,-1]"},
    {"Infinities", "[1e400,-1e400,1e309,1e-400,-1e-400]", "[Infinity,-Infinity,Infinity,0.0,-0.0]"},
    {"FourHundredDigits", "[1" + std::string(399, '0') + "]", "[Infinity]"},
    {"ZeroTimesHugeExponent", "[0e400,0.0e309]", "[0.0,0.0]"},
    // An exponent beyond 32 bits saturates instead of wrapping (2^32 would wrap to 0).
    {"ExponentSaturates", "[1e4294967296,1e-4294967296,1e2147483648,1e99999999999,0e99999999999]",
     "[Infinity,0.0,Infinity,Infinity,0.0]"},
    {"TextCutAtNul", "[1]\0{\"never\":"s, "[1]"},
    {"DeepArrays", std::string(100000, '[') + std::string(100000, ']'),
     std::string(100000, '[') + std::string(100000, ']')},
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class KelvoJsonDumpTest : public ::testing::TestWithParam<DumpCase> {};

TEST_P(KelvoJsonDumpTest, Output) {
  ProcessResult result = runOnFile(GetParam().text);
  ASSERT_EQ(0, result.termSignal);
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(GetParam().dump + "\n", result.out);
}

INSTANTIATE_TEST_SUITE_P(KelvoJson, KelvoJsonDumpTest, ::testing::ValuesIn(kDumps),
                         [](const ::testing::TestParamInfo<DumpCase>& info) {
                           return info.param.name;
                         });

struct ErrorCase {
  const char* name;
  std::string text;
  const char* error;  ///< "LINE:COLUMN: MESSAGE"
};

const ErrorCase kErrors[] = {
    {"NoRoot", "", "1:1: no root element"},
    {"NoRootAfterWhitespace", "\n\n", "3:1: no root element"},
    {"ScalarRoot", "  \"a\"", "1:3: document root must be object or array"},
    {"ExpectedComma", "[1 2]", "1:4: expected ,"},
    {"ExpectedEnd", "[] x", "1:4: expected end of input"},
    // CR LF counts as one line break, a lone CR as one.
    {"LineAndColumn", "[1,\r\n2,\rx]", "3:1: cannot parse unknown value"},
    {"ColumnCountsBytes", "[\"\xc3\xa9\",\t@]", "1:8: cannot parse unknown value"},
    {"NumberAtEnd", "[12", "1:4: unexpected end of input"},
    {"InvalidObjectKey", R"({"a\qb":1})", "1:5: invalid object key"},
    {"StringMessage", "[\"a\tb\"]", "1:4: illegal unprintable codepoint in string: 9"},
    {"ExpectedBrace", R"({"a":])", "1:6: expected }"},
    {"ExpectedBracket", "[}", "1:2: expected ]"},
    {"NulEndsTheText", "[1\0]"s, "1:3: unexpected end of input"},
    {"NulFirst", "\0[1]"s, "1:1: no root element"},
    {"DeepUnclosed", std::string(100000, '['), "1:100001: unexpected end of input"},
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class KelvoJsonErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(KelvoJsonErrorTest, Message) {
  std::string path;
  ProcessResult result = runOnFile(GetParam().text, &path);
  ASSERT_EQ(0, result.termSignal);
  EXPECT_EQ(1, result.exitStatus);
  EXPECT_EQ("", result.out);
  EXPECT_EQ(path + ":" + GetParam().error + "\n", result.err);
}

INSTANTIATE_TEST_SUITE_P(KelvoJson, KelvoJsonErrorTest, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           return info.param.name;
                         });

bool isOneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

// Every byte from 0x00 to 0x1F, escaped in the input, comes out as \u00XX.
TEST(KelvoJsonTest, AllControlBytes) {
  std::string text = "[\"", dump = "[\"";
  const char* hex = "0123456789abcdef";
  for (int b = 0; b < 0x20; ++b) {
    std::string escape = "\\u00"s + hex[b >> 4] + hex[b & 15];
    text += b % 2 ? escape : "\\u00"s + hex[b >> 4] + static_cast<char>(toupper(hex[b & 15]));
    dump += escape;
  }
  ProcessResult result = runOnFile(text + "\"]");
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ("", result.err);
  EXPECT_EQ(dump + "\"]\n", result.out);
}

// A member with no value fails as a one-line error naming the file; the parser's
// message and position for it are pinned in sajson_driver_test.cpp.
TEST(KelvoJsonTest, MemberWithoutValue) {
  for (const char* text : {R"({"a":})", R"({"a":1,"b":})", R"([{"a": }])"}) {
    std::string path;
    ProcessResult result = runOnFile(text, &path);
    EXPECT_EQ(1, result.exitStatus) << text;
    EXPECT_EQ("", result.out) << text;
    EXPECT_EQ(0u, result.err.find(path + ":")) << text << ": " << result.err;
    EXPECT_TRUE(isOneLine(result.err)) << text << ": " << result.err;
  }
}

// Where the mantissa overflows and the exponent brings it back, the value is
// mended to a finite one near the number's value.
TEST(KelvoJsonTest, MantissaOverflowMended) {
  struct {
    std::string text;
    double value;
  } cases[] = {
      {"[1." + std::string(320, '0') + "]", 1.0},
      {"[1" + std::string(399, '0') + "e-400]", 0.1},
      {"[-2" + std::string(399, '0') + "e-399]", -2.0},
  };
  for (const auto& c : cases) {
    ProcessResult result = runOnFile(c.text);
    EXPECT_EQ(0, result.exitStatus);
    ASSERT_GE(result.out.size(), 3u);
    ASSERT_EQ('[', result.out.front()) << result.out;
    double got = strtod(result.out.c_str() + 1, nullptr);
    EXPECT_TRUE(std::isfinite(got)) << result.out;
    EXPECT_NEAR(c.value, got, std::fabs(c.value) * 1e-9) << result.out;
  }
}

TEST(KelvoJsonTest, DeepObjects) {
  std::string text;
  for (int k = 0; k < 50000; ++k) text += "{\"k\":[";
  text += "0";
  for (int k = 0; k < 50000; ++k) text += "]}";
  ProcessResult result = runOnFile(text);
  ASSERT_EQ(0, result.termSignal);
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(text + "\n", result.out);
}

TEST(KelvoJsonTest, StandardInput) {
  ProcessResult result = runProcess({kTool, "-"}, "{\"b\":[1],\n\"a\":2}\n");
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ("", result.err);
  EXPECT_EQ("{\"a\":2,\"b\":[1]}\n", result.out);

  // Large enough to arrive in many reads.
  std::string big = "[";
  for (int k = 0; k < 300000; ++k) big += "1,";
  big += "1]";
  result = runProcess({kTool, "-"}, big);
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ(big + "\n", result.out);

  result = runProcess({kTool, "-"}, "[1]\0[2"s);
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ("[1]\n", result.out);
}

TEST(KelvoJsonTest, StandardInputErrorsNameTheDash) {
  ProcessResult result = runProcess({kTool, "-"}, "[1 2]");
  EXPECT_EQ(1, result.exitStatus);
  EXPECT_EQ("", result.out);
  EXPECT_EQ("-:1:4: expected ,\n", result.err);

  result = runProcess({kTool, "-"}, "");
  EXPECT_EQ(1, result.exitStatus);
  EXPECT_EQ("", result.out);
  EXPECT_EQ("-:1:1: no root element\n", result.err);
}

// The file is named in the message exactly as the command line gave it.
TEST(KelvoJsonTest, ErrorNamesFileAsGiven) {
  TempDir dir;
  dir.write("bad.json", "[1,,2]");
  std::string given = dir.dir() + "/./bad.json";
  ProcessResult result = runProcess({kTool, given});
  EXPECT_EQ(1, result.exitStatus);
  EXPECT_EQ("", result.out);
  EXPECT_EQ(given + ":1:4: cannot parse unknown value\n", result.err);
}

// The launcher's reader, with its limit: the system's reason, or the size limit.
TEST(KelvoJsonTest, UnreadableFile) {
  TempDir dir;
  const std::string sparse = dir.write("sparse.json", "");
  std::filesystem::resize_file(sparse, (std::uintmax_t{64} << 20) + 1);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {dir.dir() + "/missing.json", "No such file or directory"},
      {dir.dir(), "Is a directory"},
      {sparse, "larger than 64 MiB"},
      {"/dev/zero", "larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    ProcessResult result = runProcess({kTool, c.path});
    ASSERT_EQ(0, result.termSignal) << c.path;
    EXPECT_EQ(2, result.exitStatus) << c.path;
    EXPECT_EQ("", result.out) << c.path;
    EXPECT_EQ("kelvo-json: cannot read " + c.path + ": " + c.reason + "\n", result.err);
  }
}

// As the launcher reads its configuration: a byte-order mark at the start is skipped.
TEST(KelvoJsonTest, ByteOrderMark) {
  ProcessResult result = runOnFile("\xEF\xBB\xBF{\"a\": [1]}");
  EXPECT_EQ(0, result.exitStatus);
  EXPECT_EQ("{\"a\":[1]}\n", result.out);
  std::string path;
  result = runOnFile("\xEF\xBB\xBF\xEF\xBB\xBF[]", &path);
  EXPECT_EQ(1, result.exitStatus);
  EXPECT_EQ(path + ":1:1: document root must be object or array\n", result.err);
}

TEST(KelvoJsonTest, UsageErrors) {
  TempDir dir;
  std::string file = dir.write("ok.json", "[]");
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{kTool}, std::vector<std::string>{kTool, file, file}}) {
    ProcessResult result = runProcess(argv);
    ASSERT_EQ(0, result.termSignal);
    EXPECT_NE(0, result.exitStatus) << argv.size() << " arguments";
    EXPECT_NE(1, result.exitStatus) << "1 is kept for parse failures";
    EXPECT_EQ("", result.out);
    EXPECT_TRUE(isOneLine(result.err)) << result.err;
  }
}

}  // namespace
