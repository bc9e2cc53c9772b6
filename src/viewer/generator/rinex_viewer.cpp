#include "viewer/generator/rinex_viewer.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <unordered_map>

#include "common/log.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/nav/nav_reader.h"
#include "rinex/obs/obs_merge.h"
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

size_t countPoints(const std::vector<dataAllRinexView>& data) {
  size_t n = 0;
  for (const auto& sat : data)
    for (const auto& s : sat.Data) n += s.Observables.size();
  return n;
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

  std::vector<SatSeries> sats;
  std::unordered_map<int, size_t> index;  // SatObs::Key -> position in sats
  for (const auto& ep : obs.Data) {
    for (const auto& so : ep.Satobss) {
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
      }
      SatSeries& s = sats[it->second];
      const auto vals = so.Data();
      const size_t n = std::min(vals.size(), s.sys->slotOf.size());
      for (size_t i = 0; i < n; ++i) {
        const auto slot = static_cast<size_t>(s.sys->slotOf[i]);
        auto& pts = s.series[slot];
        if (IsGap(s.last[slot], ep.TT)) pts.push_back({ep.TT, common::NaNValue()});
        pts.push_back({ep.TT, vals[i]});
        s.last[slot] = ep.TT;
        s.used[slot] = true;
      }
    }
  }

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
  std::string js;
  // A point takes about 45 bytes: reserve once rather than grow a text of hundreds of MB.
  js.reserve(64 + countPoints(data) * 48);
  js += "const viewMode = 'obsRinexView';";
  js += "const allData = {";
  for (const auto& sat : data) {
    js += sat.PRN.String();
    js += ":{";
    for (const auto& s : sat.Data) {
      js += s.ObsCode.Str.View();
      js += ":[";
      for (const auto& p : s.Observables) {
        js += "{x:'";
        AppendTimeText(js, p.Time);
        js += "',y:'";
        AppendFixed(js, p.Val, 3);
        js += "'},";
      }
      js += "],";
    }
    js += "},";
  }
  js += "};";
  return js;
}

Status GenRinexViewerHTML(const std::vector<std::string>& obsPaths, const std::vector<std::string>& navPaths,
                          const std::string& outPath, rinex::OutOptRinexObs opt) {
  auto merged = rinex::MergeObsFiles(obsPaths, "");
  if (!merged) return Fail(merged.error());
  rinex::ObsD& obs = *merged;

  auto eph = std::make_shared<rinex::Ephemeris>();
  if (!navPaths.empty()) *eph = rinex::ReadNavFilesParallel(navPaths);
  opt.ElmaskEph = eph;
  rinex::ClipObss(obs, opt);

  const std::vector<dataAllRinexView> series = convToViewerData(obs);

  KavroViewerHtmlData page;
  Status assets = page.LoadJsdata();
  if (!assets) std::cerr << Sprintf("error: %v\n", assets.error()) << std::flush;
  page.SetData(FileNamesText(obsPaths, ", "), ToJsStringRV(series));
  page.LicenseText = std::string(jsdata::LicenseText());

  if (auto st = OutputHtmlRV(outPath, page); !st) {
    logger::Errorf("error in outputing HTML: %v\n", st.error());
    return st;
  }
  return assets;
}

}  // namespace kavro::viewer
