// Throughput of the observation reader and writer on a large RINEX 3 file.
// Generate the input first:  bench/make_big_obs.sh /tmp/obs_big.rnx
// and point KAVRO_BIG_OBS at it (default /tmp/obs_big.rnx).
//   BM_ScanObsV3     parse from memory on one core (small: the first ~1 MB, large: all)
//   BM_WriteObsV3    format and write to /dev/null on the pool
//   BM_ReadWriteFile ReadObsFile then Output to /dev/null; peak_rss_MB is the process peak, so
//                    run it alone: --benchmark_filter=BM_ReadWriteFile

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "logger/logger.h"
#include "rinex/obs/obs_reader.h"
#include "rinex/obs/obs_scanner.h"
#include "rinex/obs/obs_writer.h"
#include "utils/byte_source.h"

namespace {

using namespace kavro;

std::string bigPath() {
  const char* p = std::getenv("KAVRO_BIG_OBS");
  return p ? p : "/tmp/obs_big.rnx";
}

const std::string& bigText() {
  static const std::string text = [] {
    std::ifstream in(bigPath(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }();
  return text;
}

// The header and the epochs that fit in about `bytes`, cut at an epoch boundary.
std::string prefixText(size_t bytes) {
  const std::string& t = bigText();
  if (bytes >= t.size()) return t;
  size_t cut = t.rfind("\n>", bytes);
  return t.substr(0, cut == std::string::npos ? t.size() : cut + 1);
}

void quietLogs() {
  logger::SetSink([](std::string_view) {});
}

void BM_ScanObsV3(benchmark::State& state) {
  quietLogs();
  if (bigText().empty()) {
    state.SkipWithError("no input: run bench/make_big_obs.sh and set KAVRO_BIG_OBS");
    return;
  }
  const std::string text = prefixText(static_cast<size_t>(state.range(0)) << 20);
  size_t epochs = 0;
  for (auto _ : state) {
    utils::MemorySource src(text);
    rinex::RinexObsScanner sc(src);
    rinex::ObsD obs = sc.ScanAllEpochs();
    epochs = obs.Data.size();
    benchmark::DoNotOptimize(obs);
  }
  state.counters["epochs"] = static_cast<double>(epochs);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanObsV3)->Arg(1)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteObsV3(benchmark::State& state) {
  quietLogs();
  if (bigText().empty()) {
    state.SkipWithError("no input: run bench/make_big_obs.sh and set KAVRO_BIG_OBS");
    return;
  }
  const std::string text = prefixText(static_cast<size_t>(state.range(0)) << 20);
  utils::MemorySource src(text);
  rinex::RinexObsScanner sc(src);
  rinex::ObsD obs = sc.ScanAllEpochs();
  for (auto _ : state) {
    auto st = obs.Output("/dev/null", rinex::OutOptRinexObs{});
    if (!st) state.SkipWithError(st.error().What().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WriteObsV3)->Arg(1)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadWriteFile(benchmark::State& state) {
  quietLogs();
  std::ifstream probe(bigPath(), std::ios::binary | std::ios::ate);
  if (!probe) {
    state.SkipWithError("no input: run bench/make_big_obs.sh and set KAVRO_BIG_OBS");
    return;
  }
  const auto size = static_cast<int64_t>(probe.tellg());
  for (auto _ : state) {
    auto obs = rinex::ReadObsFile(bigPath());
    if (!obs) {
      state.SkipWithError(obs.error().What().c_str());
      return;
    }
    auto st = obs->Output("/dev/null", rinex::OutOptRinexObs{});
    if (!st) state.SkipWithError(st.error().What().c_str());
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  state.counters["input_MB"] = static_cast<double>(size) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_ReadWriteFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
