#include "viewer/generator/rinex_viewer.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <unordered_map>

#include "common/log.h"
#include "common/number_text.h"
#include "common/thread_pool.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/far_records.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/obs/obs_merge.h"
#include "utils/obs_missing.h"
#include "viewer/generator/literal_format.h"
#include "viewer/generator/page_data.h"
#include "viewer/jsdata/asset_store.h"

namespace kavro::viewer {

namespace {

// Every series of the RINEX view starts from this time, so its first point gets a marker.
const Time kInitialTimeRV = Time::Unix(0);

// The series slots of one system: codes of its list, equal codes sharing one slot.
struct SystemCodes {
  std::vector<common::ObsCode> codes;  // distinct codes
  std::vector<int> slotOf;             // position in the header list -> slot
};

struct SatSeries {
  common::PRN prn;
  const SystemCodes* sys = nullptr;
  std::vector<std::vector<ObservableRV>> series;  // per slot
  std::vector<Time> last;                         // per slot
  std::vector<bool> used;                         // per slot: at least one point appended
};

// "{x:'2020-06-25T00:00:00.000',y:'20000000.123'}," in one piece.
template <class Sink>
void putPointRV(Sink& out, TimeTextWriter& times, const ObservableRV& p) {
  char buf[8 + TimeTextWriter::kMaxLen + 8 + common::kMaxFixedLen + 4];
  char* w = std::copy_n("{x:'", 4, buf);
  w = times.Write(w, p.Time);
  w = std::copy_n("',y:'", 5, w);
  w = common::WriteFixed(w, p.Val, 3);
  w = std::copy_n("'},", 3, w);
  out.Put(buf, static_cast<size_t>(w - buf));
}

template <class Sink>
void putSatelliteRV(Sink& out, const dataAllRinexView& sat) {
  TimeTextWriter times;
  out.Put(sat.PRN.String());
  out.Put(":{");
  for (const auto& s : sat.Data) {
    out.Put(s.ObsCode.Str.View());
    out.Put(":[");
    for (const auto& p : s.Observables) putPointRV(out, times, p);
    out.Put("],");
  }
  out.Put("},");
}

}  // namespace

std::vector<dataAllRinexView> convToViewerData(const rinex::ObsD& obs) {
  std::map<common::SatSys, SystemCodes> systems;
  for (const auto& [sys, codes] : obs.HeaderData.ObsTypes) {
    SystemCodes& sc = systems[sys];
    for (const auto& c : codes) {
      auto it = std::find(sc.codes.begin(), sc.codes.end(), c);
      sc.slotOf.push_back(static_cast<int>(it - sc.codes.begin()));
      if (it == sc.codes.end()) sc.codes.push_back(c);
    }
  }
  static const SystemCodes kNoCodes;

  // The satellites in the order they are first met, each with where its records stand (epoch,
  // position in the epoch). Each satellite's series are then built on its own, in parallel:
  // a day of a multi-GNSS station has some two million points, each in fresh memory.
  struct RecordAt {
    uint32_t epoch, pos;
  };
  std::vector<SatSeries> sats;
  std::vector<std::vector<RecordAt>> records;
  std::unordered_map<int, size_t> index;  // SatObs::Key -> position in sats
  for (size_t e = 0; e < obs.Data.size(); ++e) {
    const auto& satobss = obs.Data[e].Satobss;
    for (size_t k = 0; k < satobss.size(); ++k) {
      const auto& so = satobss[k];
      auto [it, first] = index.try_emplace(so.Key(), sats.size());
      if (first) {
        SatSeries s;
        s.prn = so.PRN();
        auto sys = systems.find(so.Satsys());
        s.sys = sys == systems.end() ? &kNoCodes : &sys->second;
        const size_t slots = s.sys->codes.size();
        s.series.resize(slots);
        s.last.assign(slots, kInitialTimeRV);
        s.used.assign(slots, false);
        sats.push_back(std::move(s));
        records.emplace_back();
      }
      records[it->second].push_back({static_cast<uint32_t>(e), static_cast<uint32_t>(k)});
    }
  }
  ThreadPool pool(std::clamp<int>(static_cast<int>(sats.size()), 1, ThreadPool::DefaultThreads()));
  pool.ParallelFor(sats.size(), [&](size_t i) {
    SatSeries& s = sats[i];
    for (const RecordAt& at : records[i]) {
      const auto& ep = obs.Data[at.epoch];
      const auto vals = ep.Satobss[at.pos].Data();
      const size_t n = std::min(vals.size(), s.sys->slotOf.size());
      for (size_t j = 0; j < n; ++j) {
        const auto slot = static_cast<size_t>(s.sys->slotOf[j]);
        auto& pts = s.series[slot];
        if (!s.used[slot]) pts.reserve(records[i].size() + 8);
        if (IsGap(s.last[slot], ep.TT)) pts.push_back({ep.TT, common::NaNValue()});
        // A 0.000 is RINEX's "not observed", as a blank is: the chart breaks there rather than
        // dropping to zero.
        pts.push_back({ep.TT, utils::IsMissingObs(vals[j]) ? common::NaNValue() : vals[j]});
        s.last[slot] = ep.TT;
        s.used[slot] = true;
      }
    }
  });

  std::stable_sort(sats.begin(), sats.end(),
                   [](const SatSeries& a, const SatSeries& b) { return a.prn.Order() < b.prn.Order(); });
  std::vector<dataAllRinexView> out;
  out.reserve(sats.size());
  for (auto& s : sats) {
    dataAllRinexView v;
    v.PRN = s.prn;
    for (size_t slot = 0; slot < s.series.size(); ++slot) {
      if (s.used[slot]) v.Data.push_back({s.sys->codes[slot], std::move(s.series[slot])});
    }
    std::stable_sort(v.Data.begin(), v.Data.end(),
                     [](const obsSeries& a, const obsSeries& b) { return a.ObsCode.Order() < b.ObsCode.Order(); });
    out.push_back(std::move(v));
  }
  return out;
}

std::string ToJsStringRV(const std::vector<dataAllRinexView>& data) {
  return JoinSatelliteTexts(
      "const viewMode = 'obsRinexView';const allData = {", data.size(),
      [&data](size_t i) {
        CountSink n;
        putSatelliteRV(n, data[i]);
        return n.n;
      },
      [&data](size_t i, char* at) {
        CopySink out{at};
        putSatelliteRV(out, data[i]);
      });
}

Status GenRinexViewerHTML(const std::vector<std::string>& obsPaths, const std::vector<std::string>& navPaths,
                          const std::string& outPath, rinex::OutOptRinexObs opt) {
  auto merged = rinex::MergeObsFiles(obsPaths, "");
  if (!merged) return Fail(merged.error());
  rinex::ObsD& obs = *merged;

  auto eph = std::make_shared<rinex::Ephemeris>();
  if (!navPaths.empty()) *eph = rinex::ReadNavFilesParallel(navPaths);
  if (eph->Len() > 0) rinex::UseForElevationMask(opt, *eph);
  // A page with no point on it is no result: said, and nothing written.
  if (std::string none = rinex::ClipObss(obs, opt); !none.empty())
    return Fail(Error(std::move(none), ErrCode::NotFound));

  const std::vector<dataAllRinexView> series = convToViewerData(obs);

  KavroViewerHtmlData page;
  Status assets = page.LoadJsdata();
  if (!assets) std::cerr << Sprintf("error: %v\n", assets.error()) << std::flush;
  page.SetData(FileNamesText(obsPaths, ", "), ToJsStringRV(series));
  page.LicenseText = std::string(jsdata::LicenseText());
  page.DataInterval = obs.GuessIntervalByNumData();

  if (auto st = OutputHtmlRV(outPath, page); !st) {
    logger::Errorf("error in outputing HTML: %v\n", st.error());
    return st;
  }
  return assets;
}

}  // namespace kavro::viewer
