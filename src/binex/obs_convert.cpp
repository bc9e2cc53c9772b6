#include "binex/obs_convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "binex/signals.h"
#include "common/freq.h"
#include "common/log.h"
#include "rinex/obs/obs_convert.h"
#include "rinex/obs/phase_shift.h"
#include "utils/gnss_parse.h"
#include "utils/numconv.h"

namespace kavro::binex {

namespace {

constexpr std::array<char, 4> kTypeLetters = {'C', 'L', 'D', 'S'};
constexpr int kGLONASS = 1;

// The carrier of GLONASS G1 and G2 codes moves with the satellite's frequency channel.
bool channelDependent(int sysID, int code) {
  return sysID == kGLONASS && (code == 1 || code == 2 || code == 11 || code == 12);
}

Result<common::ObsCode> codeOf(char type, std::string_view signal) {
  const char text[3] = {type, signal[0], signal[1]};
  return utils::StrToObsCode3(std::string_view(text, 3));
}

// Signal-strength flag of a C/No in dB-Hz: 1 below 12, one step per 6 dB-Hz, 9 from 54.
int ssFlag(double s) {
  if (std::isnan(s) || s < 12) return 1;
  return std::min(9, 2 + static_cast<int>((s - 12) / 6));
}

void debugLine(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Positions of the C, L, D and S codes of each (system ID, BINEX code) on its system's list,
// worked out once per conversion; -1 where the code is not declared.
class CodePositions {
 public:
  explicit CodePositions(const common::ObsTypes& types) : index_(types.Index()) {}

  Result<const std::array<int, 4>*> Get(int sysID, int code, common::SatSys sys, std::string_view signal) {
    auto& e = table_[static_cast<size_t>(sysID & 0x0F)][static_cast<size_t>(code & 0x1F)];
    if (!e.done) {
      e.pos.fill(-1);
      const auto it = index_.find(sys);
      for (size_t t = 0; t < kTypeLetters.size(); ++t) {
        auto c = codeOf(kTypeLetters[t], signal);
        if (!c) return Fail(c.error());
        if (it == index_.end()) continue;
        if (auto p = it->second.find(*c); p != it->second.end()) e.pos[t] = p->second;
      }
      e.done = true;
    }
    return &e.pos;
  }

 private:
  struct Entry {
    bool done = false;
    std::array<int, 4> pos{};
  };
  std::map<common::SatSys, std::map<common::ObsCode, int>> index_;
  std::array<std::array<Entry, 32>, 16> table_{};
};

}  // namespace

Result<ObsTypesAndGfn> getObstypesAndGfn(const std::vector<Binex0x7fData>& epochs) {
  ObsTypesAndGfn out;
  std::set<common::PRN> gloSeen;
  std::map<common::SatSys, std::set<int>> noSignal;
  for (const Binex0x7fData& ep : epochs) {
    for (const Binex0x7f05SatObs& s : ep.Data) {
      const common::PRN prn = GetSatParams(s.SatSysID, s.PRN, 0, 0).Prn;
      if (prn.Sys.empty()) continue;
      if (prn.Sys == common::kSysGLO && gloSeen.insert(prn).second) out.GloSats.push_back(prn);
      for (const Binex0x7f05Obs& o : s.Obss) {
        const SatParams sp = GetSatParams(s.SatSysID, s.PRN, o.ObsCode, o.FcN);
        if (IsNoSignal(sp.Signal)) {
          noSignal[prn.Sys].insert(o.ObsCode);
          continue;
        }
        auto& list = out.Types[prn.Sys];
        if (prn.Sys == common::kSysGLO && o.FcNPresent) out.Gfn[prn] = o.FcN;
        for (char type : kTypeLetters) {
          auto c = codeOf(type, sp.Signal);
          if (!c) return Fail(c.error());
          if (type == 'D' && !o.DopplerPresent) continue;
          if (std::find(list.begin(), list.end(), *c) == list.end()) list.push_back(*c);
        }
      }
    }
  }
  for (const auto& [sys, codes] : noSignal) {
    if (!out.Types.contains(sys)) out.LeftOut[sys] = std::vector<int>(codes.begin(), codes.end());
  }
  return out;
}

Result<std::vector<rinex::ObsData>> convBinex0x7fsToObsData(std::vector<Binex0x7fData>& epochs,
                                                            const common::ObsTypes& types,
                                                            const common::GloFreqNumber& gfn) {
  CodePositions positions(types);
  std::vector<rinex::ObsData> out;
  out.reserve(epochs.size());
  std::set<common::PRN> noChannel;
  const double nan = common::NaNValue();

  for (Binex0x7fData& ep : epochs) {
    rinex::ObsData od;
    od.TT = ep.Header.TimeTag;
    od.ClkOffset = ep.Header.RxClkOffFlag ? ep.Header.RxClkOff / 1e9 : nan;
    if (logger::g_debug) {
      debugLine(Sprintf("timetag=%s, nsat=%d, clkoff=%f\n", od.TT.Format("2006-01-02 15:04:05.000"), ep.Header.Nsv,
                        od.ClkOffset));
    }
    od.Satobss.reserve(ep.Data.size());
    for (const Binex0x7f05SatObs& s : ep.Data) {
      const common::PRN prn = GetSatParams(s.SatSysID, s.PRN, 0, 0).Prn;
      if (prn.Sys.empty()) continue;
      // A system whose signals all lack a RINEX code has no types: an empty line would say nothing.
      const auto typesIt = types.find(prn.Sys);
      if (typesIt == types.end()) continue;
      const size_t n = typesIt->second.size();
      rinex::SatObs so(prn, prn.Sys);
      so.Reserve(n);
      for (size_t k = 0; k < n; ++k) so.AddVal(nan, 0, 0);

      const auto chIt = gfn.find(prn);
      const bool channelKnown = chIt != gfn.end();
      const int channel = channelKnown ? chIt->second : 0;
      const double r0 = s.Obss.empty() ? 0 : s.Obss[0].Prange;
      for (size_t k = 0; k < s.Obss.size(); ++k) {
        const Binex0x7f05Obs& o = s.Obss[k];
        const double range = k == 0 ? o.Prange : r0 + o.Prange;
        // A phase field of zero carries no phase.
        const double phaseDist = std::fabs(o.Phase) < 0x1p-52 ? nan : range + o.Phase;
        const double snr = static_cast<double>(o.CNo) + static_cast<double>(o.DCNoPhase);
        const int ss = ssFlag(snr);
        const SatParams sp = GetSatParams(s.SatSysID, s.PRN, o.ObsCode, channel);
        if (IsNoSignal(sp.Signal)) continue;
        auto pos = positions.Get(s.SatSysID, o.ObsCode, prn.Sys, sp.Signal);
        if (!pos) return Fail(pos.error());
        const std::array<int, 4>& p = **pos;

        const bool phaseUsable = !(channelDependent(s.SatSysID, o.ObsCode) && !channelKnown);
        double cycles = nan;
        if (phaseUsable) {
          cycles = phaseDist / (common::kSpeedOfLight / sp.Freq);
        } else {
          noChannel.insert(prn);
        }
        if (p[0] >= 0) so.SetVal(static_cast<size_t>(p[0]), utils::Round(range, 3), 0, 0);
        if (p[1] >= 0 && phaseUsable) {
          so.SetVal(static_cast<size_t>(p[1]), utils::Round(cycles, 3), o.CycleSlip == 1 ? '1' : 0,
                    static_cast<char>('0' + ss));
        }
        if (p[2] >= 0) so.SetVal(static_cast<size_t>(p[2]), o.DopplerPresent ? utils::Round(o.Doppler, 3) : nan, 0, 0);
        if (p[3] >= 0) so.SetVal(static_cast<size_t>(p[3]), utils::Round(snr, 3), 0, 0);
        if (logger::g_debug) {
          debugLine(Sprintf(
              "  (%d/%d) PRN=%s, code=%d(%s): range=%f, phase=%f cycles(%f m), doppler=%f, snr=%f, ssi=%d, slip=%d, "
              "slipcount=%d, freq=%f, fcn=%d\n",
              k + 1, s.Obss.size(), prn.String(), o.ObsCode, sp.Signal, range, cycles, phaseDist, o.Doppler, snr, ss,
              o.CycleSlip, o.SlipCount, sp.Freq, channel));
        }
      }
      od.Satobss.push_back(std::move(so));
    }
    od.NumSat = static_cast<int>(od.Satobss.size());
    out.push_back(std::move(od));
    ep = Binex0x7fData{};
  }
  if (!noChannel.empty()) {
    std::vector<common::PRN> sats(noChannel.begin(), noChannel.end());
    logger::Warnf(
        "GLONASS frequency channel unknown (no channel in the observations, no ephemeris): carrier phases "
        "of %v left empty\n",
        sats);
  }
  return out;
}

void MergeEpochs(std::vector<rinex::ObsData>& epochs) {
  std::map<std::pair<std::int64_t, std::int32_t>, size_t> first;
  std::vector<rinex::ObsData> kept;
  kept.reserve(epochs.size());
  for (rinex::ObsData& ep : epochs) {
    auto [it, isNew] = first.emplace(std::pair(ep.TT.InternalSec(), ep.TT.Nanosecond()), kept.size());
    if (isNew) {
      kept.push_back(std::move(ep));
      continue;
    }
    rinex::ObsData& k = kept[it->second];
    if (std::isnan(k.ClkOffset)) k.ClkOffset = ep.ClkOffset;
    for (rinex::SatObs& s : ep.Satobss) {
      auto same =
          std::find_if(k.Satobss.begin(), k.Satobss.end(), [&](const rinex::SatObs& t) { return t.Key() == s.Key(); });
      if (same == k.Satobss.end()) {
        k.Satobss.push_back(std::move(s));
        continue;
      }
      auto td = same->Data();
      auto sd = s.Data();
      for (size_t m = 0; m < sd.size() && m < td.size(); ++m) {
        if (std::isnan(td[m]) && !std::isnan(sd[m])) same->SetVal(m, sd[m], s.LLI(m), s.SS(m));
      }
    }
    k.NumSat = static_cast<int>(k.Satobss.size());
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const rinex::ObsData& a, const rinex::ObsData& b) { return a.TT < b.TT; });
  epochs = std::move(kept);
}

Status OutputRinexFrom0x7f(std::vector<Binex0x7fData> epochs, const common::GloFreqNumber& navGfn,
                           const std::string& path, const std::string& version, const rinex::OutOptRinexObs& opt,
                           const rinex::ObsHeaderConfig& conf, const std::string& phaseShift) {
  auto tg = getObstypesAndGfn(epochs);
  if (!tg) return Fail(tg.error());
  for (const auto& [sys, codes] : tg->LeftOut) {
    logger::Warnf("observations of %s left out: none of its BINEX observation codes %v has a RINEX signal\n",
                  sys.String(), codes);
  }

  // The ephemerides' channels win over the observations'; a satellite observed without a channel
  // takes the ephemeris's. Satellites that were not observed stay out of the header.
  common::GloFreqNumber gfn = tg->Gfn;
  for (const common::PRN& prn : tg->GloSats) {
    if (auto it = navGfn.find(prn); it != navGfn.end()) gfn[prn] = it->second;
  }

  auto data = convBinex0x7fsToObsData(epochs, tg->Types, gfn);
  if (!data) return Fail(data.error());
  MergeEpochs(*data);

  rinex::ObsD obs;
  obs.Data = std::move(*data);
  obs.OutSysTime = common::kSysGPS;
  rinex::RinexObsHeader& h = obs.HeaderData;
  h.Version = Sprintf("%4.2f", 4.0);
  h.ObsTypes = std::move(tg->Types);
  h.FileType = "O";
  h.FileTypeOrgStr = "OBSERVATION DATA";
  h.SatSys = common::kSysMixed;
  h.SatSysOrgStr = "M: Mixed";
  h.Pgm = "kavro v.0.9.6";
  h.RunBy = "UNKNOWN";
  h.Date = Time::Now().Format("20060102 15:04:05") + "UTC";
  h.Gfn = gfn;
  rinex::Update(h, conf);

  if (!phaseShift.empty()) {
    if (auto st = rinex::ShiftPhase(obs, phaseShift); !st) logger::Warnf("phase shifts not applied: %v\n", st.error());
  }
  if (version.starts_with("2")) {
    if (auto c = rinex::ConvObsDVersion(obs, version); !c) {
      logger::Warnf("failed to convert RINEX version '%s' -> '%s': err='%v'\n", h.Version, version, c.error());
      return Fail(c.error());
    }
  }
  h.Version = version;
  return obs.Output(path, opt);
}

}  // namespace kavro::binex
