// Page generation of the viewer for a whole day of a multi-GNSS station (ESBC00DNK, 24 h at
// 30 s, six systems), from the data set or the quality check in memory:
//   BM_ConvToViewerData  the series of every satellite and code
//   BM_ToJsStringRV      the data literal from the series
//   BM_RinexViewPage     both, then the page written to /dev/null (assets loaded and filled in)
//   BM_QcViewPage        the QC series, slip marks, both literals and the page, to /dev/null
// The data set is read and the check run once, outside the timed loops. bytes/s counts the
// literals' bytes. The whole commands, file reading and the check included, and the pages in a
// browser are measured by viewer_pages_bench.mjs.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_data.h"
#include "logger/logger.h"
#include "qc/quality_check.h"
#include "rinex/obs/obs_merge.h"
#include "viewer/generator/page_data.h"
#include "viewer/generator/qc_viewer.h"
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

const qc::QualityData* esbcCheck() {
  static const qc::QualityData* qd = [] {
    logger::SetSink([](std::string_view) {});
    const auto obs = bench::DataFile("crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz");
    const auto nav = bench::DataFile("nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz");
    auto r = qc::QualityCheck({obs.string()}, {nav.string()}, qc::NewQcOption());
    return r ? new qc::QualityData(std::move(*r)) : nullptr;
  }();
  return qd;
}

void BM_QcViewPage(benchmark::State& state) {
  const qc::QualityData* qd = esbcCheck();
  if (qd == nullptr) return state.SkipWithError("ESBC00DNK day or its navigation file not found (KAVRO_TESTDATA)");
  size_t bytes = 0;
  for (auto _ : state) {
    viewer::KavroViewerQcHtmlData page;
    if (!page.LoadJsdata()) return state.SkipWithError("asset store unreadable");
    page.SetData("obs", "nav", viewer::ToJsString(viewer::constructQcData(*qd)),
                 viewer::ToJsStringSlip(viewer::constructSlipData(*qd)));
    page.LicenseText = std::string(viewer::jsdata::LicenseText());
    bytes = page.QcData.size() + page.SlipData.size();
    if (!viewer::OutputHtml("/dev/null", page)) return state.SkipWithError("page write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["literal_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_QcViewPage)->Unit(benchmark::kMillisecond);

}  // namespace
