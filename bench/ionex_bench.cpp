// The hot paths of the ionospheric correction: reading IONEX text (bytes/s, a small and a large
// real file), and per observation the slant-TEC lookup and the geomagnetic field (lookups/s).
#include <string>

#include <benchmark/benchmark.h>

#include "bench_data.h"
#include "igrf/igrf.h"
#include "ionex/ionex_reader.h"
#include "utils/byte_source.h"
#include "utils/line_scanner.h"

namespace {

using namespace kavro;

const char* const kFiles[] = {"ionex/CKMG0080.09I.gz", "ionex/casg1580.16i"};

void BM_ReadIonex(benchmark::State& state) {
  const std::string text = bench::Gunzip(bench::DataFile(kFiles[state.range(0)]));
  if (text.empty()) {
    state.SkipWithError("real data not found (set KAVRO_TESTDATA)");
    return;
  }
  for (auto _ : state) {
    utils::MemorySource src(text);
    utils::LineScanner sc(src);
    auto d = ionex::ReadIonex(sc, "bench.i");
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadIonex)->Arg(0)->Arg(1);

// Rays from Berlin in all directions over the day of the map.
void BM_EstSTEC(benchmark::State& state) {
  auto d = ionex::ReadIonexFile(bench::DataFile("ionex/casg1580.16i").string());
  if (!d) {
    state.SkipWithError("real data not found (set KAVRO_TESTDATA)");
    return;
  }
  const Time t0 = d->Epochs.front();
  int i = 0;
  for (auto _ : state) {
    const Time t = t0.Add(kSecond * (i * 37 % 86000));
    const double az = i * 7 % 360, el = 5 + i * 3 % 85;
    benchmark::DoNotOptimize(d->EstSTEC(t, 52.5, 13.4, az, el, 6371.4e3, 450e3, i % 2 == 0));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EstSTEC);

void BM_GetGeoMagnetic(benchmark::State& state) {
  const Time t0 = Time::Date(2016, 6, 6, 0, 0, 0, 0);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(igrf::GetGeoMagnetic(t0.Add(kSecond * i), 450, 30 + i % 40, i % 360));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetGeoMagnetic);

}  // namespace
