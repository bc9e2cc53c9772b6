// Satellite elevations from broadcast ephemerides: every satellite of the 24-hour ESBC00DNK
// observation file at every epoch (2880 epochs of 30 s), from the station's navigation file,
// as the elevation mask and the quality check ask for them. Items are AzEl evaluations.
//
// The shared data folder is taken from KAVRO_TESTDATA (default ../shared/data).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/nav/nav_writer.h"

namespace {

using kavro::Time;
using kavro::common::PRN;
using kavro::rinex::Ephemeris;

std::string dataDir() {
  const char* d = std::getenv("KAVRO_TESTDATA");
  return d ? d : "../shared/data";
}

struct Epoch {
  Time t;
  std::vector<PRN> sats;
};

/// Epoch times and satellite lists of a Compact RINEX 3 file. Epoch lines are differenced
/// as text against the previous one: a blank keeps the character, '&' stands for a blank.
std::vector<Epoch> crxEpochs(const std::string& path) {
  std::vector<Epoch> out;
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return out;
  std::string text;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  gzclose(f);
  size_t pos = text.find("END OF HEADER");
  pos = text.find('\n', pos) + 1;
  std::string epoch;
  auto nextLine = [&](std::string& l) {
    if (pos >= text.size()) return false;
    size_t e = text.find('\n', pos);
    if (e == std::string::npos) e = text.size();
    l.assign(text, pos, e - pos);
    pos = e + 1;
    return true;
  };
  std::string l;
  while (nextLine(l)) {
    if (!l.empty() && l[0] == '>') {
      epoch = l;
    } else {
      if (l.size() > epoch.size()) epoch.resize(l.size(), ' ');
      for (size_t i = 0; i < l.size(); ++i) {
        if (l[i] == '&') epoch[i] = ' ';
        else if (l[i] != ' ') epoch[i] = l[i];
      }
    }
    Epoch ep;
    const double sec = std::atof(epoch.substr(19, 10).c_str());
    ep.t = Time::Date(std::atoi(epoch.substr(2, 4).c_str()), std::atoi(epoch.substr(7, 2).c_str()),
                      std::atoi(epoch.substr(10, 2).c_str()), std::atoi(epoch.substr(13, 2).c_str()),
                      std::atoi(epoch.substr(16, 2).c_str()), static_cast<int64_t>(sec), 0);
    const int nsat = std::atoi(epoch.substr(32, 3).c_str());
    for (int i = 0; i < nsat; ++i) {
      const std::string s = epoch.substr(41 + 3 * static_cast<size_t>(i), 3);
      PRN p;
      p.Sys = kavro::common::SatSys(s[0]);
      p.Num = std::atoi(s.c_str() + 1);
      p.Str = s;
      ep.sats.push_back(p);
    }
    nextLine(l);  // receiver clock line
    for (int i = 0; i < nsat; ++i) nextLine(l);
    out.push_back(std::move(ep));
  }
  return out;
}

void BM_ElevationsOfADay(benchmark::State& state) {
  static const auto epochs = crxEpochs(dataDir() + "/crinex3/ESBC00DNK_R_20201770000_01D_30S_MO.crx.gz");
  static const Ephemeris eph = [] {
    Ephemeris e;
    (void)kavro::rinex::ReadNavFile(dataDir() + "/nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz", e);
    e.DeleteDuplNav();
    e.Sort();
    return e;
  }();
  if (epochs.empty() || eph.Len() == 0) {
    state.SkipWithError("shared data not found (set KAVRO_TESTDATA)");
    return;
  }
  const double rx = 3582105.2910, ry = 532589.7313, rz = 5232754.8054;
  int64_t evals = 0, ok = 0;
  for (auto _ : state) {
    for (const auto& ep : epochs) {
      for (const auto& p : ep.sats) {
        double az, el;
        if (eph.AzEl(p, ep.t, rx, ry, rz, az, el)) ++ok;
        benchmark::DoNotOptimize(el);
        ++evals;
      }
    }
  }
  state.SetItemsProcessed(evals);
  state.counters["epochs"] = static_cast<double>(epochs.size());
  state.counters["found"] = static_cast<double>(ok) / static_cast<double>(evals);
}
BENCHMARK(BM_ElevationsOfADay)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Reading a day of mixed broadcast records (ESBC00DNK, 6,871 records, gzip): bytes are those
// of the decompressed text.
void BM_ReadNavFile(benchmark::State& state) {
  const std::string path = dataDir() + "/nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz";
  size_t records = 0;
  for (auto _ : state) {
    Ephemeris e;
    if (!kavro::rinex::ReadNavFile(path, e)) {
      state.SkipWithError("shared data not found (set KAVRO_TESTDATA)");
      return;
    }
    records = e.Data.size();
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(static_cast<int64_t>(records) * state.iterations());
}
BENCHMARK(BM_ReadNavFile)->Unit(benchmark::kMillisecond);

// Writing the same records as RINEX 3.05 text.
void BM_FormatNavRinex(benchmark::State& state) {
  Ephemeris src;
  if (!kavro::rinex::ReadNavFile(dataDir() + "/nav-rinex3/ESBC00DNK_R_20201770000_01D_MN.rnx.gz", src)) {
    state.SkipWithError("shared data not found (set KAVRO_TESTDATA)");
    return;
  }
  kavro::rinex::OutOptRinexNav opt;
  opt.Etime = Time::Date(9999, 1, 1, 0, 0, 0, 0);
  size_t bytes = 0;
  for (auto _ : state) {
    Ephemeris e = src;
    const std::string text = kavro::rinex::FormatNavRinex(e, opt);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_FormatNavRinex)->Unit(benchmark::kMillisecond);

}  // namespace
