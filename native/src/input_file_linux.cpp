// Whole input files read with read(2), into a buffer of the size the file reports.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "input_file.h"

namespace {

/// The first buffer for a file that reports no size (a pipe, a device, a file of /proc).
constexpr size_t kUnsizedStart = size_t{64} << 10;

}  // namespace

/// Grows a FileText's buffer as a read goes on.
class FileTextBuilder {
 public:
  explicit FileTextBuilder(FileText& text) : text_(text) {}

  /// Room for at least capacity bytes and the NUL after them; what was read stays.
  void reserve(size_t capacity) {
    std::unique_ptr<char[]> bytes(new char[capacity + 1]);
    if (text_.size_ != 0) std::memcpy(bytes.get(), text_.bytes_.get(), text_.size_);
    text_.bytes_ = std::move(bytes);
    capacity_ = capacity;
  }
  size_t capacity() const { return capacity_; }
  char* end() { return text_.bytes_.get() + text_.size_; }
  void grow(size_t bytes) { text_.size_ += bytes; }
  void finish() {
    if (text_.bytes_ != nullptr) text_.bytes_[text_.size_] = '\0';
  }

 private:
  FileText& text_;
  size_t capacity_ = 0;
};

std::string fileTooLargeText() {
  return "larger than " + std::to_string(maxInputFileSize >> 20) + " MiB";
}

FileRead readInputFile(int fd, FileText& text, std::string* error) {
  text = FileText();
  struct stat status;
  if (fstat(fd, &status) != 0) {
    *error = std::strerror(errno);
    return FileRead::failed;
  }
  // A regular file is refused unread when it reports too large a size, and is otherwise read
  // into a buffer of that size and one byte more, so that the read that finds the end fits.
  // What reports no size, or has changed since, is read in buffers that double up to the limit.
  const auto limit = static_cast<size_t>(maxInputFileSize);
  size_t capacity = kUnsizedStart;
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    if (static_cast<std::uintmax_t>(status.st_size) > maxInputFileSize) return FileRead::tooLarge;
    capacity = static_cast<size_t>(status.st_size) + 1;
  }
  FileTextBuilder builder(text);
  builder.reserve(capacity);
  for (;;) {
    if (text.size() == builder.capacity()) {
      if (text.size() > limit) {
        text = FileText();
        return FileRead::tooLarge;
      }
      builder.reserve(std::min(2 * builder.capacity(), limit + 1));
    }
    const ssize_t n = read(fd, builder.end(), builder.capacity() - text.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = std::strerror(errno);
      text = FileText();
      return FileRead::failed;
    }
    builder.grow(static_cast<size_t>(n));
  }
  if (text.size() > limit) {
    text = FileText();
    return FileRead::tooLarge;
  }
  builder.finish();
  return FileRead::complete;
}

FileRead readInputFile(const char* path, FileText& text, std::string* error) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    text = FileText();
    return FileRead::failed;
  }
  const FileRead result = readInputFile(fd, text, error);
  close(fd);
  return result;
}
