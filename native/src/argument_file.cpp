#include "argument_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform.h"

namespace {

/// True for the bytes that separate the tokens of a class-path argument file: those that java
/// takes as white space in an @argfile (a vertical tab is none).
bool isTokenSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

/// True when one of the 8 bytes of word may need a look of its own inside an unquoted token: a
/// separator, a quote or '#' (all below 0x24 but the single quote, 0x27). Bytes at and above 0x80
/// never do; a borrow may flag a byte after a flagged one, falsely.
bool mayHoldSpecialByte(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101;
  constexpr uint64_t highs = 0x8080808080808080;
  const uint64_t quotes = word ^ (0x27 * ones);
  return (((word - 0x24 * ones) & ~word) | ((quotes - ones) & ~quotes)) & highs;
}

/// The tokens of a class-path argument file, read as java reads an @argfile: white space
/// separates them; '#' at the start of a token makes the rest of the line a comment; single or
/// double quotes keep the white space between them and end at the closing quote or, unclosed, at
/// the line's end; inside quotes a backslash takes the next byte as it is, but for n, t, r and f
/// (those control bytes) and a line end, which joins the next line without its leading white
/// space. An unquoted '#' inside a token makes the rest of the line a comment too, and drops the
/// token's bytes since its last quote; what the token had before them is joined to the next
/// token. Each token is written unquoted over the text, so the views stay valid as long as the
/// text.
class ArgumentFileTokens {
 public:
  ArgumentFileTokens(char* text, size_t size) : text_(text), size_(size) {}

  /// The next token into token; false at the end of the text, or with the reason in error when
  /// the text ends right after a backslash inside quotes.
  bool next(std::string_view& token, std::string* error) {
    dropped_ = false;
    for (;;) {
      while (at_ < size_ && isTokenSeparator(text_[at_])) ++at_;
      if (at_ == size_) return false;
      if (text_[at_] == '#') {
        skipLine();
        continue;
      }
      const size_t start = at_;
      size_t out = at_;
      bool whole = true;
      cut_ = false;
      if (!readToken(start, out, whole, error)) return false;
      if (!whole) {
        dropped_ = true;
        continue;
      }
      token = std::string_view(text_ + start, out - start);
      return true;
    }
  }

  /// True when an unquoted '#' cut bytes out of the last token given.
  bool cut() const { return cut_; }
  /// True when an unquoted '#' dropped a whole token on the way to the last token given (or to
  /// the end of the text).
  bool dropped() const { return dropped_; }

 private:
  void skipLine() {
    while (at_ < size_ && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
  }

  /// Reads the token at at_, writing its bytes from out on; whole is false when nothing of it
  /// is left.
  bool readToken(size_t start, size_t& out, bool& whole, std::string* error) {
    char quote = '\0';
    // The end of the bytes that a '#' leaves of the token: those up to its last quote.
    size_t kept = start;
    while (at_ < size_) {
      const char c = text_[at_];
      if (quote == '\0') {
        // List tokens can be megabytes long: eight bytes at a time where none needs a look.
        uint64_t word;
        if (at_ + sizeof word <= size_) {
          memcpy(&word, text_ + at_, sizeof word);
          if (!mayHoldSpecialByte(word)) {
            // Until a quote has been taken out, the token's bytes are where they belong.
            if (out != at_) memmove(text_ + out, text_ + at_, sizeof word);
            at_ += sizeof word;
            out += sizeof word;
            continue;
          }
        }
        if (isTokenSeparator(c)) break;
        ++at_;
        if (c == '"' || c == '\'') {
          quote = c;
          kept = out;
        } else if (c == '#') {
          cut_ = true;
          out = kept;
          skipLine();
          while (at_ < size_ && isTokenSeparator(text_[at_])) ++at_;
          // At the end of the text what was kept goes as well.
          if (out == start || at_ == size_) {
            whole = false;
            return true;
          }
        } else {
          text_[out++] = c;
        }
        continue;
      }
      if (c == '\n' || c == '\r') break;
      ++at_;
      if (c == quote) {
        quote = '\0';
        kept = out;
      } else if (c != '\\') {
        text_[out++] = c;
      } else {
        if (at_ < size_ && (text_[at_] == '\n' || text_[at_] == '\r')) {
          while (at_ < size_ && isTokenSeparator(text_[at_])) ++at_;
        }
        if (at_ == size_) {
          *error = "ends with a backslash inside quotes";
          return false;
        }
        const char escaped = text_[at_];
        // After a joined line end the byte is the next line's first, taken as it is.
        if (text_[at_ - 1] == '\\') {
          text_[out++] = escaped == 'n'   ? '\n'
                         : escaped == 't' ? '\t'
                         : escaped == 'r' ? '\r'
                         : escaped == 'f' ? '\f'
                                          : escaped;
          ++at_;
        }
      }
    }
    return true;
  }

  char* text_;
  size_t size_;
  size_t at_ = 0;
  bool cut_ = false;
  bool dropped_ = false;
};

}  // namespace

bool parseClassPathFile(char* text, size_t size, std::vector<std::string_view>& entries,
                        std::string* error) {
  error->clear();
  // Every entry is handed to the JVM as a C string, which would end at the NUL.
  if (memchr(text, '\0', size) != nullptr) {
    *error = "contains a NUL byte";
    return false;
  }
  ArgumentFileTokens tokens(text, size);
  std::string_view token;
  while (tokens.next(token, error)) {
    static const std::string_view joined = "--class-path=";
    std::string_view list;
    bool lost = false;
    if (token.substr(0, joined.size()) == joined) {
      list = token.substr(joined.size());
      lost = tokens.cut();
    } else if (token == "-cp" || token == "--class-path" ||
               token.compare(0, 10, "-classpath") == 0) {
      const bool found = tokens.next(list, error);
      if (!error->empty()) return false;
      lost = tokens.dropped() || (found && tokens.cut());
      if (!found && !lost) return true;
    } else {
      continue;
    }
    // java would drop entries of the list, or take a later token as the list, without a word.
    if (lost) {
      *error = "has '#' inside an unquoted token";
      return false;
    }
    // Pieces up to each ':'; a ':' at the very end adds no entry.
    size_t count = static_cast<size_t>(std::count(list.begin(), list.end(), __CLASS_PATH_DELIM));
    if (!list.empty() && list.back() != __CLASS_PATH_DELIM) ++count;
    // Room for this file's entries, growing the list geometrically: a configuration can name
    // thousands of argument files, and growing it by each file's count alone would move the
    // whole list once per file.
    if (entries.capacity() - entries.size() < count) {
      entries.reserve(std::max(entries.size() + count, 2 * entries.capacity()));
    }
    size_t start = 0;
    while (start < list.size()) {
      const size_t colon = list.find(__CLASS_PATH_DELIM, start);
      const size_t end = colon == std::string_view::npos ? list.size() : colon;
      entries.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return true;
  }
  return error->empty();
}
