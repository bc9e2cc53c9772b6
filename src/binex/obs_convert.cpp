/*
 * Turns BINEX 0x7f-05 observation epochs into RINEX observation data, either from decoded epochs
 * or from raw messages decoded one at a time. A first pass with ObsTypesCollector gathers the
 * observation types of each system in first-seen order, the GLONASS satellites and channels, and
 * the codes that no RINEX signal names. output then lets ephemeris channels override the observed
 * ones, builds the header and hands a Converter to WriteMadeEpochs. The Converter converts epochs
 * in time order in batches, merging epochs of equal time with mergeInto, the same rule MergeEpochs
 * applies to data already in memory. Channel-dependent GLONASS carrier phases with no known
 * channel are left empty and warned about once.
 */
#include "binex/obs_convert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "binex/signals.h"
#include "common/freq.h"
#include "common/log.h"
#include "common/rinex_version.h"
#include "common/time_text.h"
#include "rinex/converted_header.h"
#include "rinex/obs/obs_convert.h"
#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_stream_writer.h"
#include "rinex/obs/phase_shift.h"
#include "utils/gnss_parse.h"
#include "utils/numconv.h"
#include "utils/version_comment.h"

namespace kavro::binex {

namespace {

// The order here is the index order of the four positions CodePositions keeps and of the types the
// collector appends.
constexpr std::array<char, 4> kTypeLetters = {'C', 'L', 'D', 'S'};
constexpr int kGLONASS = 1;

// The carrier of GLONASS G1 and G2 codes moves with the satellite's frequency channel.
bool channelDependent(int sysID, int code) {
  return sysID == kGLONASS && (code == 1 || code == 2 || code == 11 || code == 12);
}

// signal must hold at least two characters; only the first two are used.
Result<common::ObsCode> codeOf(char type, std::string_view signal) {
  const char text[3] = {type, signal[0], signal[1]};
  return utils::StrToObsCode3(std::string_view(text, 3));
}

// Signal-strength flag of a C/No in dB-Hz: 1 below 12, one step per 6 dB-Hz, 9 from 54.
int ssFlag(double s) {
  if (std::isnan(s) || s < 12) return 1;
  // Example: 30 dB-Hz gives 2 + 3 = 5; 54 and above give 9; NaN gives 1.
  return std::min(9, 2 + static_cast<int>((s - 12) / 6));
}

void debugLine(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Positions of the C, L, D and S codes of each (system ID, BINEX code) on its system's list,
// worked out once per conversion; -1 where the code is not declared.
class CodePositions {
 public:
  explicit CodePositions(const common::ObsTypes& types) : index_(types.Index()) {}

  // The cache key is only the low 4 bits of the system ID and the low 5 bits of the code, so every
  // later call for that pair reuses the positions worked out from the first call's sys and signal.
  Result<const std::array<int, 4>*> Get(int sysID, int code, common::SatSys sys, std::string_view signal) {
    auto& e = table_[static_cast<size_t>(sysID & 0x0F)][static_cast<size_t>(code & 0x1F)];
    if (!e.done) {
      e.pos.fill(-1);
      const auto it = index_.find(sys);
      for (size_t t = 0; t < kTypeLetters.size(); ++t) {
        auto c = codeOf(kTypeLetters[t], signal);
        // Failing before done is set leaves the entry to be tried again on the next call.
        if (!c) return Fail(c.error());
        // A system with no type list keeps -1 at every position, so none of its values are
        // written.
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

// One epoch converted (convBinex0x7fsToObsData); GLONASS satellites whose carrier phases stay
// empty for want of a channel are added to noChannel.
Result<rinex::ObsData> convertEpoch(const Binex0x7fData& ep, const common::ObsTypes& types,
                                    const common::GloFreqNumber& gfn, CodePositions& positions,
                                    std::set<common::PRN>& noChannel) {
  const double nan = common::NaNValue();
  rinex::ObsData od;
  od.TT = ep.Header.TimeTag;
  // The clock offset is scaled by 1e-9, and is NaN when the header's flag is clear.
  od.ClkOffset = ep.Header.RxClkOffFlag ? ep.Header.RxClkOff / 1e9 : nan;
  if (logger::g_debug) {
    debugLine(Sprintf("timetag=%s, nsat=%d, clkoff=%f\n", common::DateTimeMsText(od.TT, '-'), ep.Header.Nsv,
                      od.ClkOffset));
  }
  od.Satobss.reserve(ep.Data.size());
  for (const Binex0x7f05SatObs& s : ep.Data) {
    const common::PRN prn = GetSatParams(s.SatSysID, s.PRN, 0, 0).Prn;
    // Satellites for which GetSatParams gives no system are dropped from the epoch.
    if (prn.Sys.empty()) continue;
    // A system whose signals all lack a RINEX code has no types: an empty line would say nothing.
    const auto typesIt = types.find(prn.Sys);
    if (typesIt == types.end()) continue;
    const size_t n = typesIt->second.size();
    rinex::SatObs so(prn, prn.Sys);
    so.Reserve(n);
    // Every slot starts as NaN, so types the satellite did not send stay blank and SetVal can fill
    // any position.
    for (size_t k = 0; k < n; ++k) so.AddVal(nan, 0, 0);

    const auto chIt = gfn.find(prn);
    const bool channelKnown = chIt != gfn.end();
    const int channel = channelKnown ? chIt->second : 0;
    // Only the first observable's range is absolute; later ones are offsets from it. Example:
    // 20000000.0 then 3.5 gives 20000003.5 m.
    const double r0 = s.Obss.empty() ? 0 : s.Obss[0].Prange;
    bool anySignal = false;
    for (size_t k = 0; k < s.Obss.size(); ++k) {
      const Binex0x7f05Obs& o = s.Obss[k];
      const double range = k == 0 ? o.Prange : r0 + o.Prange;
      // A phase field of zero carries no phase.
      const double phaseDist = std::fabs(o.Phase) < 0x1p-52 ? nan : range + o.Phase;
      const double snr = static_cast<double>(o.CNo) + static_cast<double>(o.DCNoPhase);
      const int ss = ssFlag(snr);
      // The channel is passed so that the frequency of a channel-dependent GLONASS signal follows
      // the satellite; it is 0 when the channel is unknown.
      const SatParams sp = GetSatParams(s.SatSysID, s.PRN, o.ObsCode, channel);
      if (IsNoSignal(sp.Signal)) continue;
      anySignal = true;
      auto pos = positions.Get(s.SatSysID, o.ObsCode, prn.Sys, sp.Signal);
      if (!pos) return Fail(pos.error());
      const std::array<int, 4>& p = **pos;

      // A phase of a channel-dependent GLONASS code is only usable with a known channel; otherwise
      // the satellite is recorded for the warning and its phase stays NaN.
      const bool phaseUsable = !(channelDependent(s.SatSysID, o.ObsCode) && !channelKnown);
      double cycles = nan;
      if (phaseUsable) {
        // Distance over wavelength: metres divided by c / f give cycles.
        cycles = phaseDist / (common::kSpeedOfLight / sp.Freq);
      } else {
        noChannel.insert(prn);
      }
      if (p[0] >= 0) so.SetVal(static_cast<size_t>(p[0]), utils::Round(range, 3), 0, 0);
      if (p[1] >= 0 && phaseUsable) {
        // LLI is '1' only when CycleSlip is 1; the signal-strength digit is the flag from ssFlag.
        so.SetVal(static_cast<size_t>(p[1]), utils::Round(cycles, 3), o.CycleSlip == 1 ? '1' : 0,
                  static_cast<char>('0' + ss));
      }
      // A Doppler type declared for this code stays NaN in epochs that sent no Doppler.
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
    // Observables all without a RINEX signal would make an empty line (ObsTypesCollector warns).
    if (!anySignal && !s.Obss.empty()) continue;
    // A satellite sent with no observables at all still gets a line, every value NaN.
    od.Satobss.push_back(std::move(so));
  }
  od.NumSat = static_cast<int>(od.Satobss.size());
  return od;
}

void warnNoChannel(const std::set<common::PRN>& noChannel) {
  if (noChannel.empty()) return;
  std::vector<common::PRN> sats(noChannel.begin(), noChannel.end());
  logger::Warnf(
      "GLONASS frequency channel unknown (no channel in the observations, no ephemeris): carrier phases "
      "of %v left empty\n",
      sats);
}

// A later epoch of the same time merged into the first: satellites united, a value missing in
// the first taken from the later one, and the clock offset likewise.
void mergeInto(rinex::ObsData& k, rinex::ObsData&& ep) {
  // Only a missing clock offset is taken from the later epoch.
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
      // The later epoch's LLI and signal strength come along with the value, and only into slots
      // still NaN, so the first epoch's values win.
      if (std::isnan(td[m]) && !std::isnan(sd[m])) same->SetVal(m, sd[m], s.LLI(m), s.SS(m));
    }
  }
  k.NumSat = static_cast<int>(k.Satobss.size());
}

// The epochs converted in time order, epochs of equal time merged as MergeEpochs merges them, a
// batch at a time.
class Converter {
 public:
  Converter(EpochSource& src, const std::vector<Time>& times, const ObsTypesAndGfn& tg,
            const common::GloFreqNumber& gfn)
      : src_(src), types_(tg.Types), times_(times), gfn_(gfn), positions_(tg.Types), order_(times.size()) {
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    // A stable sort keeps input order among equal times, so the first of them becomes the base the
    // others merge into.
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return times_[a] < times_[b]; });
  }

  // Appends up to max epochs to out; 0 at the end.
  Result<size_t> Next(std::vector<rinex::ObsData>& out, size_t max) {
    size_t made = 0;
    while (made < max && at_ < order_.size()) {
      const Time t = times_[order_[at_]];
      auto ep = convert(order_[at_++]);
      if (!ep) return Fail(ep.error());
      // All following epochs of the same time are merged before the next time starts, so a run of
      // equal times counts once toward max.
      while (at_ < order_.size() && times_[order_[at_]] == t) {
        auto more = convert(order_[at_++]);
        if (!more) return Fail(more.error());
        mergeInto(*ep, std::move(*more));
      }
      out.push_back(std::move(*ep));
      ++made;
    }
    return made;
  }

  // Epoch i converted; its source is done with it.
  Result<rinex::ObsData> convert(size_t i) {
    const Binex0x7fData& d = src_.Get(i);
    // The source's failure state is checked after Get, so a decode error stops the conversion
    // instead of giving an empty epoch.
    if (const Error* e = src_.Failed()) return Fail(*e);
    auto ep = convertEpoch(d, types_, gfn_, positions_, noChannel_);
    // Done is called after conversion, so the source may release the epoch's data.
    src_.Done(i);
    return ep;
  }

  // First and last epoch time that is not zero (a record of another sub-record); none without.
  std::optional<Time> First() const {
    for (size_t i : order_) {
      if (!times_[i].IsZero()) return times_[i];
    }
    return std::nullopt;
  }
  std::optional<Time> Last() const {
    // Only the last epoch in sorted order is checked; if its time is zero there is no last time.
    if (order_.empty() || times_[order_.back()].IsZero()) return std::nullopt;
    return times_[order_.back()];
  }
  // The most frequent spacing of successive epochs made (those of another sub-record, at time
  // zero, included), as ObsD::GuessIntervalByNumData finds it.
  double Spacing() const {
    rinex::SpacingTally tally;
    // Zero times are tallied too, so sub-records other than 05 take part in the spacing.
    for (size_t i : order_) tally.Add(times_[i]);
    return tally.MostFrequent();
  }

 private:
  EpochSource& src_;
  const common::ObsTypes& types_;
  const std::vector<Time>& times_;
  const common::GloFreqNumber& gfn_;
  CodePositions positions_;
  std::vector<size_t> order_;
  size_t at_ = 0;
  std::set<common::PRN> noChannel_;  // found again here; warned about beforehand
};

constexpr size_t kBatch = 64;  // epochs converted and handed to the writer at a time

// OutputRinexFrom0x7f over any source.
Status output(EpochSource& src, const std::vector<Time>& times, Result<ObsTypesAndGfn> tg,
              const common::GloFreqNumber& navGfn, const std::string& path, const std::string& version,
              const rinex::OutOptRinexObs& opt, const rinex::ObsHeaderConfig& conf, const std::string& phaseShift) {
  // A failed type collection stops the output before any header is built.
  if (!tg) return Fail(tg.error());
  for (const auto& [sys, codes] : tg->LeftOut) {
    logger::Warnf("observations of %s left out: none of its BINEX observation codes %v has a RINEX signal\n",
                  sys.String(), codes);
  }
  for (const auto& [prn, codes] : tg->LeftOutSats) {
    logger::Warnf("observations of %s left out: none of its BINEX observation codes %v has a RINEX signal\n",
                  prn.String(), codes);
  }

  // The ephemerides' channels win over the observations'; a satellite observed without a channel
  // takes the ephemeris's. Satellites that were not observed stay out of the header.
  common::GloFreqNumber gfn = tg->Gfn;
  // Only observed GLONASS satellites take an ephemeris channel, so satellites that are only in the
  // navigation data stay out of the header.
  for (const common::PRN& prn : tg->GloSats) {
    if (auto it = navGfn.find(prn); it != navGfn.end()) gfn[prn] = it->second;
  }
  std::set<common::PRN> noChannel;
  // Computed from the merged channels before writing, so the Starting callback can warn once
  // before the first epoch.
  for (const common::PRN& prn : tg->ChannelDependent) {
    if (!gfn.contains(prn)) noChannel.insert(prn);
  }

  rinex::ObsD obs;
  obs.OutSysTime = common::kSysGPS;
  rinex::RinexObsHeader& h = obs.HeaderData;
  // The observation file has always named no user.
  h = rinex::ConvertedObsHeader({utils::ProgramStamp(), "UNKNOWN", Time::Now()});
  h.ObsTypes = tg->Types;
  h.Gfn = gfn;
  // The configuration is applied after the converted defaults and the types, so its settings
  // replace them.
  rinex::Update(h, conf);

  Converter conv(src, times, *tg, gfn);
  rinex::MadeEpochs made;
  made.First = conv.First();
  made.Last = conv.Last();
  // These callbacks hold conv and noChannel by reference; they stay valid because WriteMadeEpochs
  // returns before this function does.
  made.Spacing = [&] { return conv.Spacing(); };
  made.Next = [&](std::vector<rinex::ObsData>& out) { return conv.Next(out, kBatch); };
  made.Starting = [&] { warnNoChannel(noChannel); };
  return rinex::WriteMadeEpochs(path, obs, version, opt, phaseShift, made);
}

}  // namespace

const Binex0x7fData& MessageEpochs::Get(size_t i) {
  // A decode error is dropped here and an empty epoch is returned; the reference stays valid only
  // until the next Get.
  auto d = Read0x7f(msgs_.Message(i), msgs_.Order(i));
  d_ = d ? std::move(*d) : Binex0x7fData{};
  return d_;
}

Result<ObsTypesAndGfn> getObstypesAndGfn(const std::vector<Binex0x7fData>& epochs) {
  DecodedEpochs src(epochs);
  return getObstypesAndGfn(src);
}

void ObsTypesCollector::Add(const Binex0x7fData& ep) {
  // Indexed by SatSysID, so IDs 0 to 6 map in this order.
  static constexpr std::array<char, 7> kLetters = {'G', 'R', 'S', 'E', 'C', 'J', 'I'};
  // After the first error, later epochs are ignored and Finish reports the error.
  if (err_) return;
  for (const Binex0x7f05SatObs& s : ep.Data) {
    if (!HasSatellite(s.SatSysID, s.PRN)) continue;
    const auto sysID = static_cast<size_t>(s.SatSysID);
    const common::SatSys sys(kLetters[sysID]);
    const bool glo = s.SatSysID == kGLONASS;
    const auto num = static_cast<size_t>(s.PRN & 0xFF);
    // GloSats lists each GLONASS satellite once, in first-seen order.
    if (glo && !gloSeen_[num]) {
      gloSeen_[num] = true;
      out_.GloSats.push_back(MakeSat(common::kSysGLO, s.PRN));
    }
    bool anySignal = false;
    for (const Binex0x7f05Obs& o : s.Obss) {
      const size_t code = o.ObsCode & 0x1F;
      std::int8_t& known = known_[sysID * 32 + code];
      // Cached per system and code: 0 not yet checked, -1 no RINEX signal, 1 has one. The check
      // uses channel 0.
      if (known == 0) known = IsNoSignal(GetSatParams(s.SatSysID, s.PRN, o.ObsCode, 0).Signal) ? -1 : 1;
      if (known < 0) {
        noSignal_[sys].insert(o.ObsCode);
        continue;
      }
      anySignal = true;
      if (glo) {
        // The last channel sent for a satellite holds.
        if (o.FcNPresent) {
          fcnSent_[num] = true;
          fcn_[num] = o.FcN;
        }
        if (channelDependent(s.SatSysID, o.ObsCode)) channelDependent_[num] = true;
      }
      // Keyed also by Doppler presence, so a code first seen without Doppler is visited again once
      // it carries Doppler, and that adds its D type.
      std::uint8_t& done = done_[(sysID * 32 + code) * 2 + (o.DopplerPresent ? 1 : 0)];
      if (done) continue;
      done = 1;
      const std::string_view signal = GetSatParams(s.SatSysID, s.PRN, o.ObsCode, 0).Signal;
      auto& list = out_.Types[sys];
      for (char type : kTypeLetters) {
        auto c = codeOf(type, signal);
        if (!c) {
          err_ = c.error();
          return;
        }
        // Types already on the list are never added twice, so the list keeps first-seen order.
        if (type == 'D' && !o.DopplerPresent) continue;
        if (std::find(list.begin(), list.end(), *c) == list.end()) list.push_back(*c);
      }
    }
    if (!anySignal && !s.Obss.empty()) {
      // Recorded only for satellites that sent observables and none with a signal; Finish keeps
      // them only when their system still has types.
      auto& codes = noSignalSats_[GetSatParams(s.SatSysID, s.PRN, 0, 0).Prn];
      for (const Binex0x7f05Obs& o : s.Obss) codes.insert(o.ObsCode);
    }
  }
}

void ObsTypesCollector::Append(ObsTypesCollector&& other) {
  // Only the first error is kept; this collector's own error wins.
  if (!err_ && other.err_) err_ = other.err_;
  ObsTypesAndGfn& o = other.out_;
  for (const auto& [sys, codes] : o.Types) {
    auto& list = out_.Types[sys];
    for (const auto& c : codes) {
      if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
    }
  }
  // The other's seen sets are OR'd in, so codes already handled on either side are not handled
  // again.
  for (size_t i = 0; i < done_.size(); ++i) done_[i] |= other.done_[i];
  for (size_t i = 0; i < known_.size(); ++i) {
    if (known_[i] == 0) known_[i] = other.known_[i];
  }
  for (const common::PRN& prn : o.GloSats) {
    const auto num = static_cast<size_t>(prn.Num & 0xFF);
    if (!gloSeen_[num]) {
      gloSeen_[num] = true;
      out_.GloSats.push_back(prn);
    }
  }
  for (size_t n = 0; n < 256; ++n) {
    // The other collector is treated as later: its channels replace this one's.
    if (other.fcnSent_[n]) {
      fcnSent_[n] = true;
      fcn_[n] = other.fcn_[n];
    }
    channelDependent_[n] = channelDependent_[n] || other.channelDependent_[n];
  }
  for (const auto& [sys, codes] : other.noSignal_) noSignal_[sys].insert(codes.begin(), codes.end());
  for (const auto& [prn, codes] : other.noSignalSats_) noSignalSats_[prn].insert(codes.begin(), codes.end());
  // Resets the other collector, so its results are not used twice.
  other = ObsTypesCollector();
}

Result<ObsTypesAndGfn> ObsTypesCollector::Finish() && {
  if (err_) return Fail(*err_);
  for (const auto& [sys, codes] : noSignal_) {
    // LeftOut is filled only for systems left without any type at all.
    if (!out_.Types.contains(sys)) out_.LeftOut[sys] = std::vector<int>(codes.begin(), codes.end());
  }
  // A satellite of a system left out whole is in that system's warning.
  for (const auto& [prn, codes] : noSignalSats_) {
    if (out_.Types.contains(prn.Sys)) out_.LeftOutSats[prn] = std::vector<int>(codes.begin(), codes.end());
  }
  for (int n = 0; n < 256; ++n) {
    const auto i = static_cast<size_t>(n);
    // Only satellites that sent a channel get one; the others are left for the ephemerides.
    if (fcnSent_[i]) out_.Gfn[MakeSat(common::kSysGLO, n)] = fcn_[i];
    if (channelDependent_[i]) out_.ChannelDependent.insert(MakeSat(common::kSysGLO, n));
  }
  return std::move(out_);
}

Result<ObsTypesAndGfn> getObstypesAndGfn(EpochSource& epochs) {
  ObsTypesCollector c;
  for (size_t i = 0; i < epochs.size(); ++i) c.Add(epochs.Get(i));
  return std::move(c).Finish();
}

Result<std::vector<rinex::ObsData>> convBinex0x7fsToObsData(std::vector<Binex0x7fData>& epochs,
                                                            const common::ObsTypes& types,
                                                            const common::GloFreqNumber& gfn) {
  CodePositions positions(types);
  std::vector<rinex::ObsData> out;
  out.reserve(epochs.size());
  std::set<common::PRN> noChannel;
  for (Binex0x7fData& ep : epochs) {
    auto od = convertEpoch(ep, types, gfn, positions, noChannel);
    if (!od) return Fail(od.error());
    out.push_back(std::move(*od));
    // Each input epoch is cleared once converted, so memory falls as the conversion goes on; after
    // a failure the earlier epochs are already cleared.
    ep = Binex0x7fData{};
  }
  // A single warning after all epochs, not one per epoch.
  warnNoChannel(noChannel);
  return out;
}

void MergeEpochs(std::vector<rinex::ObsData>& epochs) {
  std::map<std::pair<std::int64_t, std::int32_t>, size_t> first;
  std::vector<rinex::ObsData> kept;
  kept.reserve(epochs.size());
  for (rinex::ObsData& ep : epochs) {
    // Keyed by whole seconds and nanoseconds, so only exactly equal times merge; the first epoch
    // of a time keeps its place and takes in the rest.
    auto [it, isNew] = first.emplace(std::pair(ep.TT.InternalSec(), ep.TT.Nanosecond()), kept.size());
    if (isNew) {
      kept.push_back(std::move(ep));
      continue;
    }
    mergeInto(kept[it->second], std::move(ep));
  }
  // The stable sort keeps input order among epochs whose times compare equal but did not merge.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const rinex::ObsData& a, const rinex::ObsData& b) { return a.TT < b.TT; });
  epochs = std::move(kept);
}

Status OutputRinexFrom0x7f(EpochSource& src, const std::vector<Time>& times, Result<ObsTypesAndGfn> types,
                           const common::GloFreqNumber& navGfn, const std::string& path, const std::string& version,
                           const rinex::OutOptRinexObs& opt, const rinex::ObsHeaderConfig& conf,
                           const std::string& phaseShift) {
  return output(src, times, std::move(types), navGfn, path, version, opt, conf, phaseShift);
}

Status OutputRinexFrom0x7f(ObsMessages epochs, Result<ObsTypesAndGfn> types, const common::GloFreqNumber& navGfn,
                           const std::string& path, const std::string& version, const rinex::OutOptRinexObs& opt,
                           const rinex::ObsHeaderConfig& conf, const std::string& phaseShift) {
  // The time tag of each message as its decoder reads it; zero for another sub-record.
  std::vector<Time> times(epochs.size());
  for (size_t i = 0; i < epochs.size(); ++i) {
    SpanReader r(epochs.Message(i));
    std::uint8_t sub = 0;
    // Messages shorter than 2 bytes, or with a sub-record other than 0x05, keep time zero.
    if (epochs.Message(i).size() < 2 || !r.ReadFull(std::span(&sub, 1)) || sub != 0x05) continue;
    // Only the header is decoded here; a failed header read also leaves time zero.
    if (auto h = Read0x7f05Header(r, epochs.Order(i))) times[i] = h->TimeTag;
  }
  MessageEpochs src(epochs);
  return output(src, times, std::move(types), navGfn, path, version, opt, conf, phaseShift);
}

Status OutputRinexFrom0x7f(std::vector<Binex0x7fData> epochs, const common::GloFreqNumber& navGfn,
                           const std::string& path, const std::string& version, const rinex::OutOptRinexObs& opt,
                           const rinex::ObsHeaderConfig& conf, const std::string& phaseShift) {
  std::vector<Time> times;
  times.reserve(epochs.size());
  for (const Binex0x7fData& ep : epochs) times.push_back(ep.Header.TimeTag);
  DecodedEpochs src(epochs);
  // The types are collected from the same source before output, so this path makes two passes over
  // the epochs.
  auto types = getObstypesAndGfn(src);
  return output(src, times, std::move(types), navGfn, path, version, opt, conf, phaseShift);
}

}  // namespace kavro::binex
