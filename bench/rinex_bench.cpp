// Throughput of the observation reader and writer on a large RINEX 3 file.
// Generate the input first:  bench/make_big_obs.sh /tmp/obs_big.rnx
// and point KAVRO_BIG_OBS at it (default /tmp/obs_big.rnx).
//   BM_ScanObsV3     parse from memory on one core (small: the first ~1 MB, large: all)
//   BM_WriteObsV3    format and write to /dev/null on the pool
//   BM_FormatEpochs  AppendEpochRecord alone on one core over the epochs of the first 512 KB
//                    (small, arg 2) or 8 MB (large, arg 32) of the input, laid out as RINEX 3.04
//                    (first arg 3) or 2.11 (first arg 2); bytes/s of the text it makes
//   BM_ObsField      one 16-column value field at a time over a table of values of the kinds
//                    a day holds (ranges, phases, Dopplers, strengths, blanks); bytes/s as above
//   BM_ReadWriteFile ReadObsFile then Output to /dev/null; peak_rss_MB is the process peak, so
//                    run it alone: --benchmark_filter=BM_ReadWriteFile

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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

constexpr const char* kNoInput = "no input: run bench/make_big_obs.sh and set KAVRO_BIG_OBS";

// Silences the logs; false, with the benchmark skipped, when there is no input.
bool haveInput(benchmark::State& state) {
  quietLogs();
  if (!bigText().empty()) return true;
  state.SkipWithError(kNoInput);
  return false;
}

rinex::ObsD scanText(const std::string& text) {
  utils::MemorySource src(text);
  rinex::RinexObsScanner sc(src);
  return sc.ScanAllEpochs();
}

void BM_ScanObsV3(benchmark::State& state) {
  if (!haveInput(state)) return;
  const std::string text = prefixText(static_cast<size_t>(state.range(0)) << 20);
  size_t epochs = 0;
  for (auto _ : state) {
    rinex::ObsD obs = scanText(text);
    epochs = obs.Data.size();
    benchmark::DoNotOptimize(obs);
  }
  state.counters["epochs"] = static_cast<double>(epochs);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanObsV3)->Arg(1)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteObsV3(benchmark::State& state) {
  if (!haveInput(state)) return;
  const std::string text = prefixText(static_cast<size_t>(state.range(0)) << 20);
  rinex::ObsD obs = scanText(text);
  for (auto _ : state) {
    auto st = obs.Output("/dev/null", rinex::OutOptRinexObs{});
    if (!st) state.SkipWithError(st.error().What().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WriteObsV3)->Arg(1)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FormatEpochs(benchmark::State& state) {
  if (!haveInput(state)) return;
  const std::string text = prefixText(static_cast<size_t>(state.range(1)) << 18);
  rinex::ObsD obs = scanText(text);
  const std::string_view version = state.range(0) == 2 ? "2.11" : "3.04";
  const std::vector<size_t> wList;
  std::string out;
  int64_t tooWide = 0;
  for (auto _ : state) {
    out.clear();
    for (auto& ep : obs.Data) rinex::AppendEpochRecord(out, ep, version, common::kSysGPS, false, wList, &tooWide);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["epochs"] = static_cast<double>(obs.Data.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_FormatEpochs)->Args({3, 2})->Args({3, 32})->Args({2, 2})->Args({2, 32})->Unit(benchmark::kMillisecond);

// Values of the kinds a day holds, drawn in random order so that the branches cannot learn a
// pattern.
std::vector<double> fieldValues() {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> v(1 << 16);
  for (double& x : v) {
    switch (rng() % 6) {
      case 0: x = std::round((2e7 + 2e7 * u(rng)) * 1000) / 1000; break;    // pseudorange, m
      case 1: x = std::round((1e8 + 1.5e8 * u(rng)) * 1000) / 1000; break;  // phase, cycles
      case 2: x = std::round((u(rng) - 0.5) * 8e6) / 1000; break;           // Doppler, Hz
      case 3: x = std::round((20 + 35 * u(rng)) * 4) / 4; break;            // strength, dB-Hz
      case 4: x = std::nan(""); break;                                      // blank
      default: x = std::round((u(rng) - 0.5) * 2e4) / 1000; break;          // small, either sign
    }
  }
  return v;
}

void BM_ObsField(benchmark::State& state) {
  const std::vector<double> vals = fieldValues();
  std::string out;
  out.reserve(vals.size() * 16);
  int64_t tooWide = 0;
  for (auto _ : state) {
    out.clear();
    for (size_t i = 0; i < vals.size(); ++i) rinex::AppendObsField(out, vals[i], i % 3 ? '1' : 0, '5', &tooWide);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_ObsField);

void BM_ReadWriteFile(benchmark::State& state) {
  quietLogs();
  std::ifstream probe(bigPath(), std::ios::binary | std::ios::ate);
  if (!probe) {
    state.SkipWithError(kNoInput);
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
