// Built-in Compact RINEX decoding of a whole day of multi-GNSS data, in bytes of the RINEX
// text it stands for. The gzip layer is undone once, outside the timed loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "bench_data.h"
#include "crinex/scanner.h"
#include "utils/byte_source.h"

namespace {

using kavro::bench::DataFile;
using kavro::bench::Gunzip;

// Hands out a text held elsewhere, so that the timed loop does not copy the whole file each
// round as a MemorySource would.
class ViewSource : public kavro::utils::ByteSource {
 public:
  explicit ViewSource(std::string_view text) : text_(text) {}
  kavro::Result<size_t> Read(char* buf, size_t n) override {
    const size_t m = std::min(n, text_.size());
    std::memcpy(buf, text_.data(), m);
    text_.remove_prefix(m);
    return m;
  }

 private:
  std::string_view text_;
};

// Decodes every epoch and touches every value, as the observation reader does.
size_t decodeAll(const std::string& crx, size_t* rinexBytes) {
  ViewSource src(crx);
  auto sc = kavro::crinex::NewScanner(src);
  if (!sc || !(*sc)->ParseHeader()) return 0;
  auto& s = **sc;
  size_t values = 0, bytes = s.Header().size();
  while (s.ScanEpoch()) {
    (*sc)->Warnings.Reset();
    benchmark::DoNotOptimize(s.Epoch());
    benchmark::DoNotOptimize(s.ClockOffset());
    const auto data = s.Data();
    // "> yyyy mm dd hh mm ss.sssssss  f nnn" and the clock field when present.
    bytes += 36 + (std::isnan(s.ClockOffset()) ? 0 : 21);
    for (const auto& so : data) {
      size_t used = 0;
      for (size_t i = 0; i < so.ObsData.size(); ++i) {
        const auto& o = so.ObsData[i];
        benchmark::DoNotOptimize(o.Data);
        ++values;
        if (!std::isnan(o.Data)) used = 14 * (i + 1) + 2 * i + (o.SS != ' ' ? 2 : o.LLI != ' ' ? 1 : 0);
      }
      bytes += 3 + used + 1;
    }
  }
  if (rinexBytes) *rinexBytes = bytes;
  return values;
}

void BM_DecodeDayESBC(benchmark::State& state) {
  const std::string crx = Gunzip(DataFile("crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz"));
  if (crx.empty()) {
    state.SkipWithError("ESBC00DNK day file not found (set KAVRO_TESTDATA)");
    return;
  }
  size_t rinexBytes = 0;
  decodeAll(crx, &rinexBytes);
  for (auto _ : state) benchmark::DoNotOptimize(decodeAll(crx, nullptr));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rinexBytes));
  state.counters["rinex_MB"] = static_cast<double>(rinexBytes) / 1e6;
  state.counters["crx_MB"] = static_cast<double>(crx.size()) / 1e6;
}
BENCHMARK(BM_DecodeDayESBC)->Unit(benchmark::kMillisecond);

// The same day through the accessors the observation reader uses: the values are visited
// in place instead of being copied out by Data().
size_t visitAll(const std::string& crx) {
  ViewSource src(crx);
  auto sc = kavro::crinex::NewScanner(src);
  if (!sc || !(*sc)->ParseHeader()) return 0;
  auto& s = **sc;
  size_t values = 0;
  while (s.ScanEpoch()) {
    s.Warnings.Reset();
    benchmark::DoNotOptimize(s.Epoch());
    benchmark::DoNotOptimize(s.ClockOffset());
    for (size_t i = 0; i < s.NumSats(); ++i) {
      benchmark::DoNotOptimize(s.SatId(i));
      s.VisitValues(i, [&](bool missing, int64_t thousandths, char lli, char ss) {
        const double v = missing ? std::nan("") : static_cast<double>(thousandths) * 0.001;
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(lli);
        benchmark::DoNotOptimize(ss);
        ++values;
      });
    }
  }
  return values;
}

void BM_VisitDayESBC(benchmark::State& state) {
  const std::string crx = Gunzip(DataFile("crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz"));
  if (crx.empty()) {
    state.SkipWithError("ESBC00DNK day file not found (set KAVRO_TESTDATA)");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(visitAll(crx));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(crx.size()));
}
BENCHMARK(BM_VisitDayESBC)->Unit(benchmark::kMillisecond);

// A small file, where the header and start-up costs weigh more.
void BM_DecodeSmallACOR(benchmark::State& state) {
  const std::string crx = Gunzip(DataFile("crinex3/ACOR00ESP_R_20213550000_01D_30S_MO.crx"));
  if (crx.empty()) {
    state.SkipWithError("ACOR00ESP file not found (set KAVRO_TESTDATA)");
    return;
  }
  size_t rinexBytes = 0;
  decodeAll(crx, &rinexBytes);
  for (auto _ : state) benchmark::DoNotOptimize(decodeAll(crx, nullptr));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rinexBytes));
}
BENCHMARK(BM_DecodeSmallACOR)->Unit(benchmark::kMicrosecond);

}  // namespace
