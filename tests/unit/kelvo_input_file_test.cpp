// readInputFile: whole files of every kind, the size limit for files that report a size and for
// those that report none, and the system's reason when a file cannot be read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "input_file.h"
#include "temp_dir.h"

namespace {

/// What readInputFile gave for one file.
struct Read {
  FileRead result;
  std::string text;
  std::string error;
  bool nulAfterText;
};

Read readFile(const std::string& path) {
  FileText text;
  std::string error;
  const FileRead result = readInputFile(path.c_str(), text, &error);
  return Read{result, std::string(text.view()), error, text.c_str()[text.size()] == '\0'};
}

/// Reads a named pipe to which another thread writes size bytes of text, repeated.
Read readPipe(const test_support::TempDir& dir, size_t size, const std::string& text) {
  const std::string path = dir.path("pipe");
  std::filesystem::remove(path);
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  // The reader stops at the limit, which may leave the writer with a pipe that has no reader.
  signal(SIGPIPE, SIG_IGN);
  std::thread writer([&path, size, &text] {
    const int fd = open(path.c_str(), O_WRONLY);
    std::string block;
    while (block.size() < (1u << 20)) block += text;
    for (size_t written = 0; fd >= 0 && written < size;) {
      const ssize_t n = write(fd, block.data(), std::min(block.size(), size - written));
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    if (fd >= 0) close(fd);
  });
  Read read = readFile(path);
  writer.join();
  return read;
}

class InputFileTest : public testing::Test {
 protected:
  test_support::TempDir dir_{"kelvo-input"};
};

TEST_F(InputFileTest, WholeFiles) {
  // Sizes around those of a memory page, and a text that is no multiple of the pieces read.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{16384},
                            size_t{65536}, size_t{65537}, size_t{3 * 65536 + 7}}) {
    SCOPED_TRACE(size);
    std::string text;
    for (size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 26);
    dir_.write("file", text);
    const Read read = readFile(dir_.path("file"));
    EXPECT_EQ(read.result, FileRead::complete);
    EXPECT_EQ(read.text, text);
    EXPECT_TRUE(read.nulAfterText);
  }
  // NUL bytes are bytes of the text.
  dir_.write("nul", std::string("a\0b", 3));
  EXPECT_EQ(readFile(dir_.path("nul")).text, std::string("a\0b", 3));
}

TEST_F(InputFileTest, FilesThatReportNoSize) {
  const Read status = readFile("/proc/self/status");
  EXPECT_EQ(status.result, FileRead::complete);
  EXPECT_EQ(status.text.substr(0, 5), "Name:");
  EXPECT_TRUE(status.nulAfterText);

  // Many pieces through a pipe, up to the limit itself.
  const Read piped = readPipe(dir_, 3 << 20, "pipe text ");
  EXPECT_EQ(piped.result, FileRead::complete);
  EXPECT_EQ(piped.text.size(), size_t{3} << 20);
  EXPECT_EQ(piped.text.substr(0, 20), "pipe text pipe text ");
  const Read atTheLimit = readPipe(dir_, maxInputFileSize, "-classpath a.jar ");
  EXPECT_EQ(atTheLimit.result, FileRead::complete);
  EXPECT_EQ(atTheLimit.text.size(), maxInputFileSize);
}

TEST_F(InputFileTest, SizeLimit) {
  const struct {
    const char* name;
    std::uintmax_t sparseSize;  // 0: a named pipe that gives one byte more than the limit
    FileRead result;
  } cases[] = {
      {"AtTheLimit", maxInputFileSize, FileRead::complete},
      {"OneByteOver", maxInputFileSize + 1, FileRead::tooLarge},
      {"TwentyGigabytes", std::uintmax_t{20} << 30, FileRead::tooLarge},
      {"PipeOneByteOver", 0, FileRead::tooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Read read;
    if (c.sparseSize == 0) {
      read = readPipe(dir_, maxInputFileSize + 1, "x");
    } else {
      dir_.write("sparse", "");
      std::filesystem::resize_file(dir_.path("sparse"), c.sparseSize);
      read = readFile(dir_.path("sparse"));
    }
    EXPECT_EQ(read.result, c.result);
    EXPECT_EQ(read.text.size(), c.result == FileRead::complete ? maxInputFileSize : 0);
  }
  EXPECT_EQ(readFile("/dev/zero").result, FileRead::tooLarge);
  EXPECT_EQ(fileTooLargeText(), "larger than 64 MiB");
}

TEST_F(InputFileTest, SystemReasons) {
  std::filesystem::create_directory(dir_.path("dir"));
  std::filesystem::create_symlink("loop", dir_.path("loop"));
  dir_.write("file", "");
  const struct {
    const char* name;
    std::string path;
    const char* error;
  } cases[] = {
      {"Missing", dir_.path("missing"), "No such file or directory"},
      {"Directory", dir_.path("dir"), "Is a directory"},
      {"SymbolicLinkLoop", dir_.path("loop"), "Too many levels of symbolic links"},
      {"FileAsDirectory", dir_.path("file/x"), "Not a directory"},
      {"Empty", "", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = readFile(c.path);
    EXPECT_EQ(read.result, FileRead::failed);
    EXPECT_EQ(read.error, c.error);
    EXPECT_EQ(read.text, "");
  }
}

TEST(ByteOrderMarkTest, SkippedAtTheStartOnly) {
  EXPECT_EQ(withoutByteOrderMark("\xEF\xBB\xBF{}"), "{}");
  EXPECT_EQ(withoutByteOrderMark("\xEF\xBB\xBF"), "");
  EXPECT_EQ(withoutByteOrderMark("{}\xEF\xBB\xBF"), "{}\xEF\xBB\xBF");
  EXPECT_EQ(withoutByteOrderMark("\xEF\xBB{}"), "\xEF\xBB{}");
  EXPECT_EQ(withoutByteOrderMark(" \xEF\xBB\xBF{}"), " \xEF\xBB\xBF{}");
}

}  // namespace
