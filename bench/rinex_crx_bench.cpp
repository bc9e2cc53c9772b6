// Reading the 24-hour ESBC00DNK Compact RINEX day into epochs, as the merge command reads it.
//   BM_ReadCompactESBC/0  from the .crx.gz (decompression on its own thread, decoding here)
//   BM_ReadCompactESBC/1  from the decompressed .crx (decoding and building epochs alone)

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_data.h"
#include "logger/logger.h"
#include "rinex/obs/obs_epoch_reader.h"

namespace {

using namespace kavro;

// The .crx.gz decompressed into a temporary file.
std::string plainCopy(const std::filesystem::path& gz) {
  const std::string text = kavro::bench::Gunzip(gz);
  if (text.empty()) return {};
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kavro-bench-" + std::to_string(::getpid()) + ".crx")).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void BM_ReadCompactESBC(benchmark::State& state) {
  const auto gz = kavro::bench::DataFile("crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz");
  if (!std::filesystem::exists(gz)) {
    state.SkipWithError("ESBC00DNK day file not found (set KAVRO_TESTDATA)");
    return;
  }
  const std::string path = state.range(0) ? plainCopy(gz) : gz.string();
  logger::SetSink([](std::string_view) {});
  size_t epochs = 0;
  for (auto _ : state) {
    auto r = rinex::ObsEpochReader::Open(path);
    if (!r) {
      state.SkipWithError("cannot open the file");
      break;
    }
    rinex::ObsD obs = (*r)->ReadAll();
    epochs = obs.Data.size();
    benchmark::DoNotOptimize(obs.Data.data());
  }
  state.counters["epochs"] = static_cast<double>(epochs);
  if (state.range(0)) std::filesystem::remove(path);
}
BENCHMARK(BM_ReadCompactESBC)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
