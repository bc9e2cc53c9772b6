// The RTCM 3 conversion in its steps, on the longest real MSM7 stream of the shared data
// (week-rollover-STR17.rtcm3: 19 minutes of 1 Hz MSM7 of five systems, 2.3 MB), held in memory:
//   BM_ReadFrames    cut the frames and check their CRC
//   BM_Decode        frames and every message decoded (what the command keeps)
//   BM_ConvertObs    the decoded MSM7 messages to an observation data set
//   BM_WriteObs      the data set written as RINEX 4 to /dev/null
// The whole command beside RTKLIB's convbin, wall time side by side: bench/dorvan_vs_convbin.sh.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_data.h"
#include "logger/logger.h"
#include "rtcm3/file_reader.h"
#include "rtcm3/frame_reader.h"
#include "rtcm3/obs_convert.h"
#include "utils/byte_source.h"
#include "utils/version_comment.h"

namespace {

using namespace kavro;

const std::string& stream() {
  static const std::string s = bench::Gunzip(bench::DataFile("rtcm3/week-rollover-STR17.rtcm3"));
  return s;
}

const Time kApr = Time::Date(2018, 7, 14, 23, 0, 0, 0);

rtcm3::FileContent decoded() {
  utils::MemorySource src(stream());
  return rtcm3::ReadRTCMStream(src, "week-rollover-STR17.rtcm3");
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

void BM_Decode(benchmark::State& state) {
  if (!haveData(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(decoded());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream().size()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_ConvertObs(benchmark::State& state) {
  if (!haveData(state)) return;
  const rtcm3::FileContent f = decoded();
  const utils::HeaderStamp stamp{"kavro", "bench", Time::Now()};
  for (auto _ : state) benchmark::DoNotOptimize(rtcm3::ConvMSM7Datas(f.MSMs, kApr, {}, stamp));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream().size()));
}
BENCHMARK(BM_ConvertObs)->Unit(benchmark::kMillisecond);

void BM_WriteObs(benchmark::State& state) {
  if (!haveData(state)) return;
  const rtcm3::FileContent f = decoded();
  const utils::HeaderStamp stamp{"kavro", "bench", Time::Now()};
  for (auto _ : state) {
    state.PauseTiming();
    auto obs = rtcm3::ConvMSM7Datas(f.MSMs, kApr, {}, stamp);
    state.ResumeTiming();
    benchmark::DoNotOptimize(obs->Output("/dev/null", rinex::OutOptRinexObs{}));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream().size()));
}
BENCHMARK(BM_WriteObs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
