// Merging whole days of Compact RINEX observation files into one file: read (gzip + Compact
// RINEX decoding, files in parallel), merge, then write the merged RINEX file.
//   BM_MergeAJAC  two consecutive 24-hour AJAC00FRA days
//   BM_MergeNYA1  three NYA100NOR days
// Data come from KAVRO_TESTDATA (the shared data folder). peak_rss_MB is the process peak, so
// run one benchmark per process: --benchmark_filter=BM_MergeAJAC

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_data.h"

#include "logger/logger.h"
#include "rinex/obs/obs_merge.h"
#include "rinex/obs/obs_writer.h"

namespace {

using namespace kavro;

double peakRssMB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void runMerge(benchmark::State& state, const std::vector<std::string>& rels) {
  logger::SetSink([](std::string_view) {});
  std::vector<std::string> paths;
  uint64_t inBytes = 0;
  for (const auto& r : rels) {
    paths.push_back(kavro::bench::DataFile(r).string());
    std::error_code ec;
    auto n = std::filesystem::file_size(paths.back(), ec);
    if (ec) {
      state.SkipWithError(("missing " + paths.back()).c_str());
      return;
    }
    inBytes += n;
  }
  const std::string out = (std::filesystem::temp_directory_path() / "kavro_merge_bench.rnx").string();
  size_t epochs = 0;
  for (auto _ : state) {
    auto m = rinex::MergeObsFiles(paths, "");
    if (!m) {
      state.SkipWithError(m.error().What().c_str());
      return;
    }
    epochs = m->Data.size();
    rinex::OutOptRinexObs opt;
    if (auto st = m->Output(out, opt); !st) {
      state.SkipWithError(st.error().What().c_str());
      return;
    }
  }
  std::error_code ec;
  state.counters["out_MB"] = static_cast<double>(std::filesystem::file_size(out, ec)) / 1e6;
  std::filesystem::remove(out, ec);
  state.counters["epochs"] = static_cast<double>(epochs);
  state.counters["in_MB"] = static_cast<double>(inBytes) / 1e6;
  state.counters["peak_rss_MB"] = peakRssMB();
  logger::SetSink(nullptr);
}

void BM_MergeAJAC(benchmark::State& state) {
  runMerge(state,
           {"crinex3/AJAC00FRA_R_20242090000_01D_30S_MO.crx.gz", "crinex3/AJAC00FRA_R_20242100000_01D_30S_MO.crx.gz"});
}
BENCHMARK(BM_MergeAJAC)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MergeNYA1(benchmark::State& state) {
  runMerge(state,
           {"crinex3/NYA100NOR_S_20241240000_01D_30S_MO.crx.gz", "crinex3/NYA100NOR_S_20241270000_01D_30S_MO.crx.gz",
            "crinex3/NYA100NOR_S_20241280000_01D_30S_MO.crx.gz"});
}
BENCHMARK(BM_MergeNYA1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
