// Parse speed of sajson over the JSON corpora in a data folder, in MB/s (10^6 bytes).
//
// Usage: sajson_bench [DATA_DIR] [--benchmark_...]
// DATA_DIR defaults to $KELVO_BENCH_DATA, then to bench/data in the source tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sajson.h"

namespace {

const char* const corpora[] = {"twitter.json", "citm_catalog.json", "canada.json"};

bool readFile(const std::string& path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  contents = buffer.str();
  return true;
}

void parseCorpus(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    const sajson::document doc = sajson::parse(sajson::literal(text.c_str()));
    if (!doc.is_valid()) {
      state.SkipWithError(doc.get_error_message().c_str());
      break;
    }
    benchmark::DoNotOptimize(doc.get_root().get_length());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["MB"] = benchmark::Counter(static_cast<double>(text.size()) / 1e6,
                                            benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string dir = std::string(KELVO_SOURCE_DIR) + "/bench/data";
  if (const char* env = std::getenv("KELVO_BENCH_DATA")) {
    dir = env;
  }
  if (argc > 2) {
    std::fprintf(stderr, "usage: sajson_bench [DATA_DIR] [--benchmark_...]\n");
    return 2;
  }
  if (argc == 2) {
    dir = argv[1];
  }

  static std::string texts[sizeof corpora / sizeof corpora[0]];
  for (size_t k = 0; k < sizeof corpora / sizeof corpora[0]; ++k) {
    const std::string path = dir + "/" + corpora[k];
    if (!readFile(path, texts[k])) {
      std::fprintf(stderr, "sajson_bench: cannot read %s\n", path.c_str());
      return 2;
    }
    // With --benchmark_repetitions the best and worst runs are reported too: on a shared machine
    // the best run is the one least disturbed.
    benchmark::RegisterBenchmark(corpora[k], parseCorpus, texts[k])
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) {
          return *std::max_element(v.begin(), v.end());
        });
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
