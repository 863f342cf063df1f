// kelvo-json FILE: reads FILE ("-" for standard input) with the launcher's reader and its size
// limit, parses it as the launcher parses its configuration and prints the document on one line,
// or the parse error as FILE:LINE:COLUMN.
//
// kelvo-json --launch BUNDLE_DIR LAUNCHER_NAME: reads the bundle's config.json with the
// launcher's own rules and prints on one line, as a JSON object, what a start of the launcher of
// that name would do, or the launcher's error lines with status 1.

#include <errno.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "input_file.h"
#include "kelvo.h"
#include "sajson.h"

// Both modes build their text in one Output, which buffers it for descriptor 1, and end through
// finish, which turns a failed write into status 2. The plain mode reads and parses its input,
// then printDocument walks the values, leaving the scalars to putScalar and all quoting to
// putString. The launch mode loads and checks the whole configuration before it prints anything,
// so a rejected one leaves standard output empty. Status 1 means a parse error or a configuration
// that was not accepted; status 2 means wrong usage, an unresolved directory, unreadable input or
// failed output.
extern const char __CLASS_PATH_DELIM = ':';

namespace {

/// Collects the output and writes it to standard output in large blocks.
class Output {
 public:
  // A write error met here reaches nobody, so callers go through finish first; after that, used is
  // 0 and this flush writes nothing.
  ~Output() { flush(); }

  void put(char c) {
    if (used == sizeof buffer) {
      flush();
    }
    buffer[used++] = c;
  }

  // Flushing before the copy or the direct write keeps the bytes in order. With 65530 bytes used,
  // a 10-byte text does not fit the 6 left, so the buffer is written out and the text starts a new
  // one; only a text longer than the whole buffer bypasses it.
  void put(const char* text, size_t length) {
    if (length > sizeof buffer - used) {
      flush();
      if (length > sizeof buffer) {
        writeRaw(text, length);
        return;
      }
    }
    std::memcpy(buffer + used, text, length);
    used += length;
  }

  void put(const char* text) { put(text, std::strlen(text)); }

  // Empties the buffer even when the write failed: the text is then dropped and the error stays in
  // failure.
  void flush() {
    writeRaw(buffer, used);
    used = 0;
  }

  bool failed() const { return failure != 0; }
  int error() const { return failure; }

 private:
  // Loops because write may take only part of the text. EINTR is retried; any other error is kept,
  // ends the loop and turns later calls into no-ops.
  void writeRaw(const char* text, size_t length) {
    while (length > 0 && failure == 0) {
      const ssize_t n = write(1, text, length);
      if (n < 0) {
        if (errno != EINTR) {
          failure = errno;
        }
        continue;
      }
      text += n;
      length -= static_cast<size_t>(n);
    }
  }

  char buffer[1 << 16];
  size_t used = 0;
  // The errno of the first failed write, 0 until then; it is never reset.
  int failure = 0;
};

// Copies stretches that need no escape in one piece; run marks the first byte not yet written. For
// a"b it writes a, then the escaped quote, then b. Bytes from 0x80 up pass unchanged, so UTF-8
// text stays as it is.
void putString(Output& out, const char* data, size_t length) {
  static const char hex[] = "0123456789abcdef";
  out.put('"');
  const char* run = data;
  const char* end = data + length;
  for (const char* p = data; p != end; ++p) {
    // Where char is signed, UTF-8 bytes would be negative, fail the 0x20 test and give bad indexes
    // into hex.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') {
      continue;
    }
    out.put(run, static_cast<size_t>(p - run));
    run = p + 1;
    if (c == '"') {
      out.put("\\\"", 2);
    } else if (c == '\\') {
      out.put("\\\\", 2);
    } else {
      const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      out.put(escape, sizeof escape);
    }
  }
  out.put(run, static_cast<size_t>(end - run));
  out.put('"');
}

void putDouble(Output& out, double value) {
  if (std::isnan(value)) {
    out.put("NaN");
    return;
  }
  if (std::isinf(value)) {
    out.put(value < 0 ? "-Infinity" : "Infinity");
    return;
  }
  char text[64];
  // Seventeen significant digits are enough to read the same double back; 0.1 prints as
  // 0.10000000000000001.
  const int length = std::snprintf(text, sizeof text, "%.17g", value);
  out.put(text, static_cast<size_t>(length));
  // A whole value such as 3.0 prints as "3" and gets ".0", so that it still reads as a double;
  // 1e+20 has an exponent and stays as it is.
  if (!std::strpbrk(text, ".eni")) {
    out.put(".0", 2);
  }
}

/// Prints a scalar; containers are handled by printDocument.
void putScalar(Output& out, const sajson::value& v) {
  switch (v.get_type()) {
    case sajson::TYPE_INTEGER: {
      // Room for the longest 32-bit value, -2147483648, which takes 11 characters and the NUL.
      char text[16];
      const int length = std::snprintf(text, sizeof text, "%d", v.get_integer_value());
      out.put(text, static_cast<size_t>(length));
      break;
    }
    case sajson::TYPE_DOUBLE:
      putDouble(out, v.get_double_value());
      break;
    case sajson::TYPE_NULL:
      out.put("null", 4);
      break;
    case sajson::TYPE_FALSE:
      out.put("false", 5);
      break;
    case sajson::TYPE_TRUE:
      out.put("true", 4);
      break;
    case sajson::TYPE_STRING: {
      const std::string s = v.as_string();
      putString(out, s.data(), s.size());
      break;
    }
    case sajson::TYPE_ARRAY:
    case sajson::TYPE_OBJECT:
      break;
  }
}

/// Prints the document without recursion: an explicit stack of open containers.
void printDocument(Output& out, const sajson::value& root) {
  // A container whose opening bracket is already printed, and the index of its next child.
  struct Open {
    sajson::value container;
    size_t next;
  };
  std::vector<Open> stack;
  out.put(root.get_type() == sajson::TYPE_OBJECT ? '{' : '[');
  stack.push_back(Open{root, 0});
  while (!stack.empty()) {
    Open& top = stack.back();
    const bool isObject = top.container.get_type() == sajson::TYPE_OBJECT;
    // Also true at once for an empty container, which thus prints as {} or [].
    if (top.next == top.container.get_length()) {
      out.put(isObject ? '}' : ']');
      stack.pop_back();
      continue;
    }
    // Advanced before a child is pushed, so that the parent goes on with the following element
    // once the child is popped.
    const size_t index = top.next++;
    if (index > 0) {
      out.put(',');
    }
    sajson::value child =
        isObject ? top.container.get_object_value(index) : top.container.get_array_element(index);
    if (isObject) {
      const sajson::string key = top.container.get_object_key(index);
      putString(out, key.data(), key.length());
      out.put(':');
    }
    if (child.get_type() == sajson::TYPE_ARRAY || child.get_type() == sajson::TYPE_OBJECT) {
      out.put(child.get_type() == sajson::TYPE_OBJECT ? '{' : '[');
      stack.push_back(Open{child, 0});  // top is not used after this
    } else {
      putScalar(out, child);
    }
  }
  out.put('\n');
}

void putText(Output& out, std::string_view text) { putString(out, text.data(), text.size()); }

// Strings needs size() and an operator[] whose result converts to std::string_view.
template <typename Strings>
void putStrings(Output& out, const Strings& items) {
  out.put('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out.put(',');
    putText(out, items[i]);
  }
  out.put(']');
}

/// Ends the output: 0, or 2 with a line when it could not be written.
int finish(Output& out) {
  // Must come before the check: a short output is still wholly in the buffer, and its first write
  // happens here.
  out.flush();
  if (out.failed()) {
    std::fprintf(stderr, "kelvo-json: cannot write output: %s\n", std::strerror(out.error()));
    return 2;
  }
  return 0;
}

/// The --launch mode: what the launcher named launcherName in the bundle directory would start.
int printLaunch(const char* directory, const char* launcherName) {
  char resolved[PATH_MAX];
  if (realpath(directory, resolved) == nullptr) {
    std::fprintf(stderr, "kelvo-json: cannot find %s: %s\n", directory, std::strerror(errno));
    return 2;
  }
  const std::string bundleDirectory = resolved;
  ConfigurationRequest request;
  request.path = "config.json";
  request.directory = bundleDirectory;
  request.launcherName = launcherName;
  request.listDuplicatedKeys = true;
  Launch launch;
  std::string error;
  const bool loaded = readConfiguration(request, &launch, &error);
  const bool inCaller = launch.workingDirectory == WorkingDirectory::caller;
  if (loaded)
    error = bundleDirectoryError(bundleDirectory, inCaller, launch.classPath, launch.vmArgs);
  // On failure the warnings go to standard error ahead of the error; on success they are part of
  // the printed object.
  if (!loaded || !error.empty()) {
    for (const std::string& warning : launch.warnings)
      std::fprintf(stderr, "%s\n", warning.c_str());
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string base = inCaller ? bundleDirectory : std::string();
  Output out;
  out.put("{\"launcher\":");
  putText(out, launcherName);
  out.put(",\"bundleDirectory\":");
  putText(out, bundleDirectory);
  out.put(",\"mainClass\":");
  putText(out, launch.mainClass);
  out.put(",\"classPath\":");
  putStrings(out, launch.classPath);
  out.put(",\"javaClassPath\":");
  putText(out, JvmOptions::classPathText(launch.classPath, base));
  out.put(",\"descriptor\":");
  out.put(std::to_string(bundleDescriptor).c_str());
  out.put(",\"javaClassPathThroughDescriptor\":");
  // The key is printed in either case, with null when the descriptor form does not apply, so the
  // object has the same keys for every launch.
  if (inCaller && launch.classPathDescriptor) {
    putText(out, JvmOptions::classPathText(launch.classPath, descriptorPath(bundleDescriptor)));
  } else {
    out.put("null");
  }
  out.put(",\"vmArgs\":");
  // Printed after expandAppDir, not as they stand in launch.vmArgs.
  std::vector<std::string> options;
  for (const std::string& arg : launch.vmArgs)
    options.push_back(expandAppDir(arg, bundleDirectory));
  putStrings(out, options);
  out.put(",\"arguments\":");
  // Keeps missing arguments, null, apart from an empty list, [].
  if (launch.hasArguments) {
    putStrings(out, launch.arguments);
  } else {
    out.put("null");
  }
  out.put(",\"workingDirectory\":");
  out.put(inCaller ? "\"caller\"" : "\"bundle\"");
  out.put(",\"launcherEntry\":");
  if (launch.launcherEntry.empty()) {
    out.put("null");
  } else {
    putText(out, launch.launcherEntry);
  }
  out.put(",\"warnings\":");
  putStrings(out, launch.warnings);
  out.put(",\"duplicatedKeys\":");
  putStrings(out, launch.duplicatedKeys);
  out.put("}\n");
  return finish(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--launch") == 0) return printLaunch(argv[2], argv[3]);
  if (argc != 2) {
    std::fputs("usage: kelvo-json FILE | kelvo-json --launch BUNDLE_DIR LAUNCHER_NAME\n", stderr);
    return 2;
  }
  const char* path = argv[1];
  FileText contents;
  std::string reason;
  const FileRead read = std::strcmp(path, "-") == 0 ? readInputFile(0, contents, &reason)
                                                    : readInputFile(path, contents, &reason);
  if (read != FileRead::complete) {
    // For this result the reason text comes from fileTooLargeText, replacing whatever reason held.
    if (read == FileRead::tooLarge) reason = fileTooLargeText();
    std::fprintf(stderr, "kelvo-json: cannot read %s: %s\n", path, reason.c_str());
    return 2;
  }

  // As the launcher does: without a byte-order mark, the text ending at the first NUL byte.
  const sajson::document document =
      sajson::parse(sajson::literal(withoutByteOrderMark(contents.view()).data()));
  if (!document.is_valid()) {
    std::fprintf(stderr, "%s:%zu:%zu: %s\n", path, document.get_error_line(),
                 document.get_error_column(), document.get_error_message().c_str());
    return 1;
  }

  Output out;
  printDocument(out, document.get_root());
  return finish(out);
}
