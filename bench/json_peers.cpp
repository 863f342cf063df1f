// Parses one JSON file with one parser, in a fresh process.
//
//   json_peers --list
//   json_peers PARSER FILE [ITERATIONS]
//   json_peers_heap PARSER FILE
//
// json_peers times the parses: "PARSER FILE BYTES MEDIAN_NS MIN_NS", one line, the
// median and the fastest of ITERATIONS parses after a warm-up. json_peers_heap is the
// same source built with KELVO_BENCH_COUNT_HEAP: it counts every allocation of the
// process and prints "PARSER FILE BYTES PEAK_HEAP_BYTES" for one parse. The counting
// lives only in that program, so that it taxes no timed parse, least of all those of
// the parsers that allocate the most.
// The peers are compiled in only when their headers were found at configure time.
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "sajson.h"

// In a file of its own, as in the launcher: in this one, with three other parsers'
// headers, the compiler inlines less of sajson than it does in a small file.
size_t kelvoParse(const sajson::literal& text);

#if KELVO_BENCH_HAVE_RAPIDJSON
// RapidJSON's default build: its SSE2/SSE4.2 whitespace skipping was slower on these
// files, whose whitespace comes in short runs.
#include <rapidjson/document.h>
#endif
#if KELVO_BENCH_HAVE_SIMDJSON
#include <simdjson.h>
#endif
#if KELVO_BENCH_HAVE_NLOHMANN
#include <nlohmann/json.hpp>
#endif

#if KELVO_BENCH_COUNT_HEAP
// Every allocation of the process goes through these, so that the peak heap of one
// parse can be read exactly.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

static size_t heapInUse;
static size_t heapPeak;

static inline void* counted(void* p) {
  if (p) {
    heapInUse += malloc_usable_size(p);
    if (heapInUse > heapPeak) heapPeak = heapInUse;
  }
  return p;
}

static inline void uncount(void* p) {
  if (p) heapInUse -= malloc_usable_size(p);
}

extern "C" {
void* malloc(size_t n) { return counted(__libc_malloc(n)); }
void* calloc(size_t n, size_t size) { return counted(__libc_calloc(n, size)); }
void free(void* p) {
  uncount(p);
  __libc_free(p);
}
void* realloc(void* p, size_t n) {
  uncount(p);
  void* q = __libc_realloc(p, n);
  // A failed realloc leaves the old block in place.
  if (!q && p && n) return counted(p);
  return counted(q);
}
void* memalign(size_t alignment, size_t n) { return counted(__libc_memalign(alignment, n)); }
void* aligned_alloc(size_t alignment, size_t n) { return counted(__libc_memalign(alignment, n)); }
int posix_memalign(void** out, size_t alignment, size_t n) {
  void* p = counted(__libc_memalign(alignment, n));
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}
#endif

namespace {

struct Input {
  std::string path;
  std::vector<char> text;  // the file, followed by a NUL byte
  size_t size = 0;
};

#if !KELVO_BENCH_COUNT_HEAP
uint64_t nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}
#endif

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "json_peers: %s\n", message.c_str());
  std::exit(2);
}

/// One parser under test: parse the input once and return a value that depends on the
/// result, so that the work cannot be dropped.
struct Parser {
  const char* name;
  std::function<size_t(const Input&)> parse;
};

// Made once before the parses: its strlen is not part of a parse, as the peers are
// handed the length.
std::optional<sajson::literal> kelvoLiteral;

size_t parseKelvo(const Input& in) {
  const size_t length = kelvoParse(*kelvoLiteral);
  if (length == SIZE_MAX) fail("sajson failed on " + in.path);
  return length;
}

size_t parseMemcpy(const Input& in) {
  static std::vector<char> copy;
  if (copy.size() != in.size) copy.resize(in.size);
  std::memcpy(copy.data(), in.text.data(), in.size);
  asm volatile("" : : "r"(copy.data()) : "memory");
  return size_t(copy[in.size / 2]);
}

#if KELVO_BENCH_HAVE_RAPIDJSON
size_t parseRapidjson(const Input& in) {
  // The NUL-terminated overload: the one with a length reads through a slower,
  // generic stream.
  rapidjson::Document doc;
  doc.Parse(in.text.data());
  if (doc.HasParseError()) fail("RapidJSON failed on " + in.path);
  return doc.IsObject() ? doc.MemberCount() : doc.Size();
}

size_t parseRapidjsonInsitu(const Input& in) {
  // In-situ parsing destroys its input, so every parse gets a fresh copy, which is
  // part of the measured time (sajson copies its input too).
  std::vector<char> copy(in.text.begin(), in.text.end());
  rapidjson::Document doc;
  doc.ParseInsitu(copy.data());
  if (doc.HasParseError()) fail("RapidJSON (in situ) failed on " + in.path);
  return doc.IsObject() ? doc.MemberCount() : doc.Size();
}
#endif

#if KELVO_BENCH_HAVE_SIMDJSON
size_t parseSimdjson(const Input& in) {
  static simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(in.text.data(), in.size).get(root)) fail("simdjson failed on " + in.path);
  return root.is_object() ? size_t(1) : size_t(2);
}
#endif

#if KELVO_BENCH_HAVE_NLOHMANN
size_t parseNlohmann(const Input& in) {
  const nlohmann::json doc = nlohmann::json::parse(in.text.data(), in.text.data() + in.size);
  return doc.size();
}
#endif

const std::vector<Parser>& parsers() {
  static const std::vector<Parser> all = {
    {"kelvo", parseKelvo},
#if KELVO_BENCH_HAVE_RAPIDJSON
    {"rapidjson", parseRapidjson},
    {"rapidjson-insitu", parseRapidjsonInsitu},
#endif
#if KELVO_BENCH_HAVE_SIMDJSON
    {"simdjson", parseSimdjson},
#endif
#if KELVO_BENCH_HAVE_NLOHMANN
    {"nlohmann", parseNlohmann},
#endif
    {"memcpy", parseMemcpy},
  };
  return all;
}

Input readInput(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) fail(std::string("cannot read ") + path);
  Input in;
  in.path = path;
  in.text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  in.size = in.text.size();
  if (std::memchr(in.text.data(), 0, in.size)) fail(std::string("NUL byte in ") + path);
  in.text.push_back('\0');
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  // Keep freed memory in the process: page faults would otherwise dominate the
  // parsers that allocate their output anew on every parse.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TOP_PAD, 64 << 20);

  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const Parser& p : parsers()) std::printf("%s\n", p.name);
#if KELVO_BENCH_HAVE_SIMDJSON
    std::fprintf(stderr, "simdjson implementation: %s\n",
                 simdjson::get_active_implementation()->name().c_str());
#endif
    return 0;
  }
#if KELVO_BENCH_COUNT_HEAP
  const char* const usage = "usage: json_peers_heap --list | json_peers_heap PARSER FILE\n";
  const int maxArgs = 3;
#else
  const char* const usage = "usage: json_peers --list | json_peers PARSER FILE [ITERATIONS]\n";
  const int maxArgs = 4;
#endif
  if (argc < 3 || argc > maxArgs) {
    std::fputs(usage, stderr);
    return 2;
  }
  const Parser* parser = nullptr;
  for (const Parser& p : parsers())
    if (std::strcmp(p.name, argv[1]) == 0) parser = &p;
  if (!parser) fail(std::string("unknown parser ") + argv[1]);

  const Input in = readInput(argv[2]);
  kelvoLiteral.emplace(in.text.data());

#if KELVO_BENCH_COUNT_HEAP
  // The peak of the very first parse: it includes the parser's own buffers, which a
  // reused parser object allocates only then.
  const size_t base = heapInUse;
  heapPeak = heapInUse;
  const size_t sink = parser->parse(in);
  const size_t peak = heapPeak - base;
  std::printf("%s %s %zu %zu\n", parser->name, argv[2], in.size, peak);
#else
  const int iterations = argc == 4 ? std::atoi(argv[3]) : 40;
  if (iterations < 1) fail("bad iteration count");

  // Warm up caches, branch predictors and the allocator's free lists.
  size_t sink = 0;
  const uint64_t warmEnd = nowNs() + 100000000u;
  do sink += parser->parse(in);
  while (nowNs() < warmEnd);

  std::vector<uint64_t> times(static_cast<size_t>(iterations));
  for (uint64_t& t : times) {
    const uint64_t start = nowNs();
    sink += parser->parse(in);
    t = nowNs() - start;
  }
  std::sort(times.begin(), times.end());
  const uint64_t median = times[times.size() / 2];
  std::printf("%s %s %zu %llu %llu\n", parser->name, argv[2], in.size, (unsigned long long)median,
              (unsigned long long)times.front());
#endif
  return sink == 0x5eed ? 3 : 0;
}
