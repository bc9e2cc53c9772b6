/*
 * Times number parsing and formatting in bytes per second. Fields written with %14.3f are parsed
 * by ParseFixedDecimal as they stand, then by ParseFloat after their leading spaces are cut, and
 * Sprintf is timed writing one such field with two characters after it.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/message_format.h"
#include "common/number_parse.h"

namespace {

std::vector<std::string> makeFields(size_t n) {
  std::vector<std::string> out;
  out.reserve(n);
  // Value i is 20000000 + 1.137·i, so i = 2 gives 20000002.274: twelve characters, padded to
  // fourteen with two leading spaces.
  for (size_t i = 0; i < n; ++i) out.push_back(kavro::Sprintf("%14.3f", 20000000.0 + static_cast<double>(i) * 1.137));
  return out;
}

void BM_ParseFixedDecimal(benchmark::State& state) {
  const auto fields = makeFields(static_cast<size_t>(state.range(0)));
  size_t bytes = 0;
  for (const auto& f : fields) bytes += f.size();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& f : fields) {
      double v;
      kavro::ParseFixedDecimal(f, v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ParseFixedDecimal)->Arg(1 << 10)->Arg(1 << 16);

void BM_ParseFloat(benchmark::State& state) {
  auto fields = makeFields(static_cast<size_t>(state.range(0)));
  // Bytes are counted after the cut, so the rate covers only the text ParseFloat reads.
  for (auto& f : fields) f.erase(0, f.find_first_not_of(' '));
  size_t bytes = 0;
  for (const auto& f : fields) bytes += f.size();
  for (auto _ : state) {
    double sum = 0;
    for (const auto& f : fields) sum += *kavro::ParseFloat(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ParseFloat)->Arg(1 << 10)->Arg(1 << 16);

void BM_SprintfF14(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) {
    std::string s = kavro::Sprintf("%14.3f%c%c", 23619095.450, '1', '7');
    bytes += static_cast<int64_t>(s.size());
    benchmark::DoNotOptimize(s);
  }
  // The string is 16 bytes each round: the number padded to 14, then the two characters.
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SprintfF14);

}  // namespace
