// Page generation of the viewer for a whole day of a multi-GNSS station (ESBC00DNK, 24 h at
// 30 s, six systems), from the data set in memory:
//   BM_ConvToViewerData  the series of every satellite and code
//   BM_ToJsStringRV      the data literal from the series
//   BM_RinexViewPage     both, then the page written to /dev/null (assets loaded and filled in)
// The data set is read once, outside the timed loops. bytes/s counts the literal's bytes.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_data.h"
#include "logger/logger.h"
#include "rinex/obs/obs_merge.h"
#include "viewer/generator/page_data.h"
#include "viewer/generator/rinex_viewer.h"
#include "viewer/jsdata/asset_store.h"

namespace {

using namespace kavro;

const rinex::ObsD* esbcDay() {
  static const rinex::ObsD* obs = [] {
    logger::SetSink([](std::string_view) {});
    const auto p = bench::DataFile("crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz");
    auto r = rinex::MergeObsFiles({p.string()}, "");
    return r ? new rinex::ObsD(std::move(*r)) : nullptr;
  }();
  return obs;
}

void BM_ConvToViewerData(benchmark::State& state) {
  const rinex::ObsD* obs = esbcDay();
  if (obs == nullptr) return state.SkipWithError("ESBC00DNK day not found (KAVRO_TESTDATA)");
  for (auto _ : state) benchmark::DoNotOptimize(viewer::convToViewerData(*obs));
}
BENCHMARK(BM_ConvToViewerData)->Unit(benchmark::kMillisecond);

void BM_ToJsStringRV(benchmark::State& state) {
  const rinex::ObsD* obs = esbcDay();
  if (obs == nullptr) return state.SkipWithError("ESBC00DNK day not found (KAVRO_TESTDATA)");
  const auto series = viewer::convToViewerData(*obs);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string js = viewer::ToJsStringRV(series);
    bytes = js.size();
    benchmark::DoNotOptimize(js.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["literal_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_ToJsStringRV)->Unit(benchmark::kMillisecond);

void BM_RinexViewPage(benchmark::State& state) {
  const rinex::ObsD* obs = esbcDay();
  if (obs == nullptr) return state.SkipWithError("ESBC00DNK day not found (KAVRO_TESTDATA)");
  size_t bytes = 0;
  for (auto _ : state) {
    viewer::KavroViewerHtmlData page;
    if (!page.LoadJsdata()) return state.SkipWithError("asset store unreadable");
    page.SetData("ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz", viewer::ToJsStringRV(viewer::convToViewerData(*obs)));
    page.LicenseText = std::string(viewer::jsdata::LicenseText());
    bytes = page.RinexData.size();
    if (!viewer::OutputHtmlRV("/dev/null", page)) return state.SkipWithError("page write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RinexViewPage)->Unit(benchmark::kMillisecond);

}  // namespace
