// Line throughput of the input layer: the hot path under every reader.
//   BM_GzipLines      a real 24-hour Compact RINEX day, gzip (compare: gzip -dc FILE > /dev/null,
//                     see scripts/bench-input)
//   BM_PlainLines     synthetic RINEX-like text from memory, scanner alone

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "utils/compressed_reader.h"
#include "utils/line_scanner.h"

namespace {

namespace fs = std::filesystem;
using namespace kavro::utils;

fs::path dataFile(const std::string& rel) {
  if (const char* env = std::getenv("KAVRO_TESTDATA"); env && *env) return fs::path(env) / rel;
  return fs::path(__FILE__).parent_path() / "../../shared/data" / rel;
}

/// Scans path once; the decompressed byte count (line ends included).
int64_t scanFile(const std::string& path, int64_t& lines) {
  auto f = FileSource::Open(path);
  if (!f) return -1;
  auto sc = NewCompressedFileScanner(**f);
  if (!sc) return -1;
  int64_t bytes = 0;
  while (sc->Next()) {
    bytes += static_cast<int64_t>(sc->Line().size()) + 1;
    ++lines;
  }
  return sc->Err() ? -1 : bytes;
}

void BM_GzipLines(benchmark::State& state) {
  const std::string path = dataFile("crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz").string();
  if (!fs::exists(path)) {
    state.SkipWithError("real data not found (set KAVRO_TESTDATA)");
    return;
  }
  int64_t bytes = 0, lines = 0;
  for (auto _ : state) {
    int64_t n = scanFile(path, lines);
    if (n < 0) {
      state.SkipWithError("read failed");
      return;
    }
    bytes += n;
  }
  state.SetBytesProcessed(bytes);
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GzipLines)->Unit(benchmark::kMillisecond);

std::string rinexLikeText(size_t size) {
  std::string s;
  const std::string obs = "G01  20873428.260   109689826.42907      3139.359          46.250    20873427.780 \n";
  while (s.size() < size) s += obs;
  return s;
}

void BM_PlainLines(benchmark::State& state) {
  const std::string text = rinexLikeText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    MemorySource src(text);
    LineScanner sc(src);
    size_t n = 0;
    while (sc.Next()) n += sc.Line().size();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PlainLines)->Arg(64 << 10)->Arg(8 << 20);

}  // namespace
