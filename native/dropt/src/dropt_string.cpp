// String utilities of the option parser: checked allocation, duplication, case-insensitive
// comparison, formatting into heap strings and the growing string stream.

#include <assert.h>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "dropt.h"

enum { default_stream_size = 256 };

void* dropt_safe_malloc(size_t elementCount, size_t elementSize) {
  return dropt_safe_realloc(NULL, elementCount, elementSize);
}

void* dropt_safe_realloc(void* block, size_t elementCount, size_t elementSize) {
  if (elementCount == 0 || elementSize == 0) {
    free(block);
    assert(elementSize != 0);
    return NULL;
  }
  size_t byteCount = elementCount * elementSize;
  if (byteCount / elementSize != elementCount) {
    return NULL;
  }
  return realloc(block, byteCount);
}

char* dropt_strdup(char const* s) { return dropt_strndup(s, SIZE_MAX); }

char* dropt_strndup(char const* s, size_t n) {
  assert(s != NULL);
  size_t len = 0;
  while (len < n && s[len] != DROPT_TEXT_LITERAL('\0')) {
    len++;
  }
  // No room to count the terminator.
  if (len == SIZE_MAX) {
    return NULL;
  }
  char* copy = static_cast<char*>(dropt_safe_malloc(len + 1, sizeof *copy));
  if (copy == NULL) {
    return NULL;
  }
  memcpy(copy, s, len * sizeof *copy);
  copy[len] = DROPT_TEXT_LITERAL('\0');
  return copy;
}

int dropt_stricmp(char const* s, char const* t) { return dropt_strnicmp(s, t, SIZE_MAX); }

int dropt_strnicmp(char const* s, char const* t, size_t n) {
  assert(s != NULL);
  assert(t != NULL);
  if (s == t) {
    return 0;
  }
  for (; n > 0; n--, s++, t++) {
    if (*s == DROPT_TEXT_LITERAL('\0') && *t == DROPT_TEXT_LITERAL('\0')) {
      return 0;
    }
    if (*s != *t) {
      int ls = tolower(static_cast<unsigned char>(*s));
      int lt = tolower(static_cast<unsigned char>(*t));
      if (ls != lt) {
        return ls < lt ? -1 : 1;
      }
    }
  }
  return 0;
}

int dropt_vsnprintf(char* output, size_t size, char const* format, va_list args) {
  assert(format != NULL);
  va_list argsCopy;
  va_copy(argsCopy, args);
  int n = vsnprintf(output, size, format, argsCopy);
  va_end(argsCopy);
  return n;
}

int dropt_snprintf(char* output, size_t size, char const* format, ...) {
  va_list args;
  va_start(args, format);
  int n = dropt_vsnprintf(output, size, format, args);
  va_end(args);
  return n;
}

char* dropt_vasprintf(char const* format, va_list args) {
  assert(format != NULL);
  int len = dropt_vsnprintf(NULL, 0, format, args);
  if (len < 0) {
    return NULL;
  }
  size_t size = static_cast<size_t>(len) + 1;
  char* s = static_cast<char*>(dropt_safe_malloc(size, sizeof *s));
  if (s == NULL) {
    return NULL;
  }
  if (dropt_vsnprintf(s, size, format, args) < 0) {
    free(s);
    return NULL;
  }
  return s;
}

char* dropt_asprintf(char const* format, ...) {
  va_list args;
  va_start(args, format);
  char* s = dropt_vasprintf(format, args);
  va_end(args);
  return s;
}

dropt_string_stream* dropt_ssopen(void) {
  dropt_string_stream* ss = static_cast<dropt_string_stream*>(malloc(sizeof *ss));
  if (ss == NULL) {
    return NULL;
  }
  ss->used = 0;
  ss->maxSize = default_stream_size;
  ss->buffer = static_cast<char*>(dropt_safe_malloc(ss->maxSize, sizeof *ss->buffer));
  if (ss->buffer == NULL) {
    free(ss);
    return NULL;
  }
  ss->buffer[0] = DROPT_TEXT_LITERAL('\0');
  return ss;
}

void dropt_ssclose(dropt_string_stream* ss) {
  if (ss != NULL) {
    free(ss->buffer);
    free(ss);
  }
}

size_t dropt_ssgetfreespace(dropt_string_stream const* ss) {
  assert(ss != NULL);
  assert(ss->maxSize > 0);
  assert(ss->maxSize > ss->used);
  return ss->maxSize - ss->used;
}

size_t dropt_ssresize(dropt_string_stream* ss, size_t n) {
  assert(ss != NULL);
  // Never cut the text or its terminator.
  if (n < ss->maxSize && n < ss->used + 1) {
    n = ss->used + 1;
  }
  assert(n > 0);
  if (n == ss->maxSize) {
    return ss->maxSize;
  }
  char* buffer = static_cast<char*>(dropt_safe_realloc(ss->buffer, n, sizeof *ss->buffer));
  if (buffer != NULL) {
    ss->buffer = buffer;
    ss->maxSize = n;
  }
  assert(ss->maxSize > 0);
  return ss->maxSize;
}

void dropt_ssclear(dropt_string_stream* ss) {
  assert(ss != NULL);
  ss->buffer[0] = DROPT_TEXT_LITERAL('\0');
  ss->used = 0;
  dropt_ssresize(ss, default_stream_size);
}

char* dropt_ssfinalize(dropt_string_stream* ss) {
  assert(ss != NULL);
  dropt_ssresize(ss, 0);
  char* s = ss->buffer;
  free(ss);
  return s;
}

char const* dropt_ssgetstring(dropt_string_stream const* ss) {
  assert(ss != NULL);
  return ss->buffer;
}

int dropt_vssprintf(dropt_string_stream* ss, char const* format, va_list args) {
  assert(ss != NULL);
  assert(format != NULL);
  int n = dropt_vsnprintf(NULL, 0, format, args);
  if (n <= 0) {
    return n;
  }
  size_t needed = static_cast<size_t>(n);
  size_t available = dropt_ssgetfreespace(ss);
  if (available <= needed) {
    // Grow at least to double; the sums saturate so that a huge text fails to allocate
    // instead of wrapping to a small size.
    size_t grown = ss->maxSize > SIZE_MAX - needed ? SIZE_MAX : ss->maxSize + needed;
    size_t doubled = ss->maxSize > SIZE_MAX / 2 ? SIZE_MAX : 2 * ss->maxSize;
    dropt_ssresize(ss, grown > doubled ? grown : doubled);
    available = dropt_ssgetfreespace(ss);
  }
  assert(available > 0);
  if (available <= needed) {
    return -1;
  }
  int written = dropt_vsnprintf(ss->buffer + ss->used, available, format, args);
  if (written < 0) {
    ss->buffer[ss->used] = DROPT_TEXT_LITERAL('\0');
    return written;
  }
  ss->used += needed;
  return n;
}

int dropt_ssprintf(dropt_string_stream* ss, char const* format, ...) {
  va_list args;
  va_start(args, format);
  int n = dropt_vssprintf(ss, format, args);
  va_end(args);
  return n;
}
