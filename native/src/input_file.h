#pragma once
// Whole input files read into memory with a size limit: the launcher's configuration and
// class-path argument files, and the files kelvo-json prints.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

/// Largest configuration file or class-path argument file that is read, in bytes: far above any
/// real one (100,000 class path entries take about 3 MB), far below the memory of a machine.
constexpr std::uintmax_t maxInputFileSize = std::uintmax_t{64} << 20;

/// "larger than 64 MiB": why a file past maxInputFileSize is refused.
std::string fileTooLargeText();

/// The bytes of a file read whole, followed by a NUL byte that is not part of them.
class FileText {
 public:
  FileText() = default;
  FileText(FileText&&) = default;
  FileText& operator=(FileText&&) = default;

  /// The bytes, followed by a NUL.
  const char* c_str() const { return bytes_ != nullptr ? bytes_.get() : ""; }
  /// The bytes, writable in place (for a reader that shortens what it has read).
  char* data() { return bytes_.get(); }
  size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(c_str(), size_); }

 private:
  friend class FileTextBuilder;
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
};

/// How reading a whole file ended.
enum class FileRead { complete, failed, tooLarge };

/// Reads the file at path whole into text, but never more than one byte past maxInputFileSize.
/// failed: the file cannot be opened or read, with the system's reason in error (strerror);
/// tooLarge: the file reports a size past the limit, or more than the limit could be read.
FileRead readInputFile(const char* path, FileText& text, std::string* error);
/// readInputFile for an open file descriptor, which stays open.
FileRead readInputFile(int fd, FileText& text, std::string* error);

/// text without the UTF-8 byte-order mark that some editors write at its start.
inline std::string_view withoutByteOrderMark(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}
