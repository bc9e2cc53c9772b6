// The RTCM 3 conversion in its steps, on the longest real MSM7 stream of the shared data
// (week-rollover-STR17.rtcm3: 19 minutes of 1 Hz MSM7 of five systems, 2.3 MB), held in memory:
//   BM_ReadFrames    cut the frames and check their CRC
//   BM_Facts         the first pass: frames, every message decoded, what each states of time kept
//   BM_Dates         the dates of the run settled from those facts
//   BM_ConvertObs    the decoded MSM7 messages to an observation data set
//   BM_WriteObs      the data set written as RINEX 4 to /dev/null
// The whole command beside RTKLIB's convbin, wall time side by side: bench/dorvan_vs_convbin.sh.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_data.h"
#include "logger/logger.h"
#include "rtcm3/frame_reader.h"
#include "rtcm3/obs_convert.h"
#include "rtcm3/run_dates.h"
#include "rtcm3/stream_facts.h"
#include "utils/byte_source.h"
#include "utils/version_comment.h"

namespace {

using namespace kavro;

const std::string& stream() {
  static const std::string s = bench::Gunzip(bench::DataFile("rtcm3/week-rollover-STR17.rtcm3"));
  return s;
}

const Time kApr = Time::Date(2018, 7, 14, 23, 0, 0, 0);

rtcm3::RunFacts factsOf() {
  rtcm3::RunFacts facts;
  utils::MemorySource src(stream());
  rtcm3::ReadFacts(src, "week-rollover-STR17.rtcm3", facts);
  return facts;
}

// The MSM7 messages of the stream, as the conversion of a list takes them.
const rtcm3::MSM7List& msms() {
  static const rtcm3::MSM7List l = [] {
    rtcm3::MSM7List out;
    utils::MemorySource src(stream());
    rtcm3::FrameReader fr(src, "in");
    while (fr.Next()) {
      const auto p = fr.Payload();
      const int type = p.size() >= 2 ? (p[0] << 4) | (p[1] >> 4) : 0;
      const char sys = type == 1077   ? 'G'
                       : type == 1087 ? 'R'
                       : type == 1097 ? 'E'
                       : type == 1117 ? 'J'
                       : type == 1127 ? 'C'
                                      : 0;
      if (sys) out.Add(common::SatSys(sys), p);
    }
    return out;
  }();
  return l;
}

bool haveData(benchmark::State& state) {
  logger::SetSink([](std::string_view) {});
  if (stream().empty()) state.SkipWithError("shared data not found (set KAVRO_TESTDATA)");
  return !stream().empty();
}

void BM_ReadFrames(benchmark::State& state) {
  if (!haveData(state)) return;
  for (auto _ : state) {
    utils::MemorySource src(stream());
    rtcm3::FrameReader fr(src, "in");
    size_t n = 0;
    while (fr.Next()) n += fr.Payload().size();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream().size()));
}
BENCHMARK(BM_ReadFrames)->Unit(benchmark::kMillisecond);

void BM_Facts(benchmark::State& state) {
  if (!haveData(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(factsOf());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream().size()));
}
BENCHMARK(BM_Facts)->Unit(benchmark::kMillisecond);

void BM_Dates(benchmark::State& state) {
  if (!haveData(state)) return;
  const rtcm3::RunFacts facts = factsOf();
  for (auto _ : state) benchmark::DoNotOptimize(rtcm3::SettleDates(facts, kApr, false, false));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream().size()));
}
BENCHMARK(BM_Dates)->Unit(benchmark::kMillisecond);

void BM_ConvertObs(benchmark::State& state) {
  if (!haveData(state)) return;
  const utils::HeaderStamp stamp{"kavro", "bench", Time::Now()};
  for (auto _ : state) benchmark::DoNotOptimize(rtcm3::ConvMSM7Datas(msms(), kApr, {}, stamp));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream().size()));
}
BENCHMARK(BM_ConvertObs)->Unit(benchmark::kMillisecond);

void BM_WriteObs(benchmark::State& state) {
  if (!haveData(state)) return;
  const utils::HeaderStamp stamp{"kavro", "bench", Time::Now()};
  for (auto _ : state) {
    state.PauseTiming();
    auto obs = rtcm3::ConvMSM7Datas(msms(), kApr, {}, stamp);
    state.ResumeTiming();
    benchmark::DoNotOptimize(obs->Output("/dev/null", rinex::OutOptRinexObs{}));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream().size()));
}
BENCHMARK(BM_WriteObs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
