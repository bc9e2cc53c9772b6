#include "rinex/obs/obs_edit.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "common/config.h"
#include "common/debug.h"
#include "common/elmask.h"
#include "common/gnss_time.h"
#include "common/log.h"
#include "common/small_input.h"
#include "common/number_parse.h"
#include "common/time_text.h"
#include "rinex/obs/missing_angles.h"
#include "utils/gnss_parse.h"
#include "utils/numconv.h"
#include "utils/obs_missing.h"
#include "utils/obstypes_set.h"

namespace kavro::rinex {

using common::ObsCode;
using common::ObsTypes;
using common::PRN;
using common::SatSys;

namespace {

bool hasSys(const std::vector<SatSys>& l, SatSys s) { return std::find(l.begin(), l.end(), s) != l.end(); }
bool hasPRN(const std::vector<PRN>& l, const PRN& p) {
  return std::any_of(l.begin(), l.end(), [&](const PRN& x) { return x.Equal(p); });
}

IntervalTest chooseIntervalTest(double spacing) {
  switch (utils::NumDecimal(spacing)) {
    case 1: return isOutInterval100MsecRes;
    case 2:
    case 3: return isOutIntervalMsecRes;
    default: return isOutIntervalSecRes;
  }
}

// The elevation mask needs a receiver position and navigation data; without either it is
// skipped with one warning rather than computed from the Earth's centre or silently dropped.
bool elevationMaskUsable(const ClipSelection& sel, const Marker& m) {
  if (sel.Elmask.empty()) return false;
  if (!sel.AzEl) {
    logger::Warnf("elevation mask not applied: no navigation data was read\n");
    return false;
  }
  if (!m.Position()) {
    logger::Warnf("elevation mask not applied: receiver position unknown (APPROX POSITION XYZ %v %v %v)\n", m.X, m.Y,
                  m.Z);
    return false;
  }
  return true;
}

// The selections ahead of the elevation mask, of one epoch and of one satellite: what the mask
// gets to look at.
bool epochSelected(const ClipSelection& sel, Time t, IntervalTest onGrid) {
  if (!common::InSupportedYears(t) || t.Before(sel.Stime) || t.After(sel.Etime)) return false;
  return onGrid == nullptr || sel.Interval <= 0.0009 || onGrid(t, sel.Interval);
}
bool systemSelected(const ClipSelection& sel, SatSys sys) {
  return (sel.InclSat.empty() || hasSys(sel.InclSat, sys)) && (sel.ExclSat.empty() || !hasSys(sel.ExclSat, sys));
}
bool prnSelected(const ClipSelection& sel, const PRN& p) {
  return (sel.InclPRN.empty() || hasPRN(sel.InclPRN, p)) && (sel.ExclPRN.empty() || !hasPRN(sel.ExclPRN, p));
}
bool satSelected(const ClipSelection& sel, const SatObs& s) {
  return systemSelected(sel, s.Satsys()) && prnSelected(sel, s.PRN());
}

// What the elevation mask would find in the epochs and satellites the selections keep: whether
// any gives an elevation, the first and last of those epochs, and, while none gives one, how
// far the records of the satellites lie.
struct MaskSurvey {
  bool found = false;
  std::optional<Time> first, last;
  MissingAngles missing;
};

MaskSurvey surveyMask(std::span<const ObsData> epochs, const ClipSelection& sel, const Marker& m,
                      IntervalTest onGrid) {
  MaskSurvey out;
  if (!sel.AzEl) return out;
  std::vector<logger::HeldLine> said;
  {
    logger::Held held(said);
    for (const ObsData& ep : epochs) {
      if (!epochSelected(sel, ep.TT, onGrid)) continue;
      for (const SatObs& s : ep.Satobss) {
        if (!satSelected(sel, s)) continue;
        if (!out.first || ep.TT.Before(*out.first)) out.first = ep.TT;
        if (!out.last || ep.TT.After(*out.last)) out.last = ep.TT;
        double az = 0, el = 0;
        if (sel.AzEl(s.PRN(), ep.TT, m.X, m.Y, m.Z, az, el)) {
          out.found = true;
          break;
        }
        out.missing.Add(s.Satsys(), 1, sel.Nearest ? sel.Nearest(s.PRN(), ep.TT) : std::nullopt);
      }
      if (out.found) break;
    }
  }
  if (out.found) logger::WriteHeld(said);
  return out;
}

// Navigation data that give no elevation for any satellite the selections keep are as good as
// none: said with where the records lie, and how far the nearest record of those satellites
// lies from the observations kept.
void warnNoElevation(const ClipSelection& sel, const MaskSurvey& survey) {
  const auto [navFirst, navLast] = sel.NavSpan;
  const std::string obs = common::DateTimeText(*survey.first, '-') + " to " + common::DateTimeText(*survey.last, '-');
  if (navFirst.IsZero() || navLast.IsZero()) {
    logger::Warnf(
        "elevation mask not applied: the navigation data hold no broadcast orbit for the observations (%s)\n", obs);
    return;
  }
  const std::string nav = common::DateTimeText(navFirst, '-') + " to " + common::DateTimeText(navLast, '-');
  if (const std::optional<Duration> nearest = survey.missing.Nearest()) {
    logger::Warnf(
        "elevation mask not applied: the navigation data lie %s the observations and give no elevation for any of "
        "their satellites (records %s, observations %s)\n",
        RecordDistanceText(*nearest), nav, obs);
    return;
  }
  logger::Warnf(
      "elevation mask not applied: the navigation data give no elevation for any satellite of the observations "
      "(records %s, observations %s)\n",
      nav, obs);
}

}  // namespace

bool MaskFindsElevation(std::span<const ObsData> epochs, const ClipSelection& sel, const Marker& m,
                        IntervalTest onGrid) {
  return surveyMask(epochs, sel, m, onGrid).found;
}

bool SelectionKeepsAny(const ObsData& ep, const ClipSelection& sel, IntervalTest onGrid) {
  if (!epochSelected(sel, ep.TT, onGrid)) return false;
  return std::any_of(ep.Satobss.begin(), ep.Satobss.end(), [&](const SatObs& s) { return satSelected(sel, s); });
}

// ---- interval grid ----

bool isOutInterval(Time t, double interval) {
  if (!(interval > 0)) return false;
  int64_t sod = t.InternalSec() % 86400;
  if (sod < 0) sod += 86400;
  int64_t m = sod * 1000 + t.Nanosecond() / 1000000;
  const double ms = std::round(interval * 1000);
  // Steps beyond any day (an interval of 1e300 s) meet the day's grid at midnight only; no
  // integer holds them.
  if (!(ms < 1e15)) return m == 0;
  int64_t n = static_cast<int64_t>(ms);
  if (n <= 0) return false;
  return m % n == 0;
}

bool isOutIntervalMsecRes(Time t, double interval) { return isOutInterval(t.Round(Duration(1000000)), interval); }
bool isOutInterval100MsecRes(Time t, double interval) { return isOutInterval(t.Round(Duration(100000000)), interval); }
bool isOutIntervalSecRes(Time t, double interval) { return isOutInterval(t.Round(Duration(1000000000)), interval); }

// ---- loss-of-lock carry-over ----

namespace {

// RINEX 3.05 section 5.7: bit 0 of the loss-of-lock indicator marks a lost lock (a possible
// cycle slip) between the previous and the current observation.
bool lossOfLock(char lli) { return lli >= '0' && lli <= '9' && ((lli - '0') & 1) != 0; }

// lli with the loss-of-lock bit set and its other bits as they are; none (or a blank) reads as 0.
char withLossOfLock(char lli) { return lli >= '0' && lli <= '9' ? static_cast<char>('0' + ((lli - '0') | 1)) : '1'; }

}  // namespace

void LLIHandler::keepLLI(const ObsData& epoch) {
  for (const auto& s : epoch.Satobss) {
    // A satellite's entries start at its first mark, as far as its marked positions reach: an
    // epoch stream has no list of satellites up front, and most thinned records carry no mark.
    std::vector<Entry>* e = nullptr;
    for (size_t j = 0; j < s.size(); ++j) {
      if (!lossOfLock(s.LLI(j))) continue;
      if (!e) e = &marks_[s.Key()];
      if (j >= e->size()) e->resize(j + 1);
      (*e)[j] = Entry{epoch.TT, true};
    }
  }
}

void LLIHandler::setLLI(Time t, SatObs& s) {
  auto it = marks_.find(s.Key());
  if (it == marks_.end()) return;
  std::vector<Entry>& e = it->second;
  const auto vals = s.Data();
  for (size_t j = 0; j < e.size() && j < s.size(); ++j) {
    if (!e[j].marked || utils::IsMissingObs(vals[j])) continue;
    if (t.Sub(e[j].t) < keep_) s.SetLLI(j, withLossOfLock(s.LLI(j)));
    e[j].marked = false;
  }
}

// ---- clipping ----

struct Clipper::State {
  const ClipSelection& sel;
  // The last epoch the order test passed; none before the first, so that an epoch at the very
  // start of the supported years is kept too.
  std::optional<Time> prev;
  ObsTypes newTypes;
  std::optional<LLIHandler> lli;
  bool useElmask = false;
  common::Elmask mask;
  double rx = 0, ry = 0, rz = 0;
  bool useCodeMask = false;
  ObsTypes maskedTypes;
  utils::ObsTypeIndex maskIdx;
  bool thin = false;
  IntervalTest onGrid = nullptr;
  const ObsTypes& headerTypes;
  Time firstKept, lastKept;
  bool anyKept = false;
  // Epochs marked by a power failure (flag 1) left out inside the time window since the last
  // kept epoch, and the first of them: the failure lies between the kept epoch before them and
  // the next one kept, which therefore takes the mark.
  size_t failuresPending = 0;
  Time firstFailurePending;
  // What each step removed, for the message when nothing is left: epochs (outside the supported
  // years, time window, order, interval) and satellites (selections, masks).
  enum Step { kYears, kWindow, kOrder, kInterval, kSystems, kSatellites, kElmask, kCodeMask, kSteps };
  size_t removed[kSteps] = {};
  // The satellites the elevation mask left out for want of a record, said once.
  MissingAngles missing;
  bool missingSaid = false;
  std::string version;
  // Systems already in newTypes, by letter: the map is looked up once per system, not once per
  // satellite.
  bool seen[128] = {};
  const std::vector<common::ObsCode>* typesOf[128] = {};

  // What the header counts of the kept epochs, gathered as they pass: the satellites in order
  // of appearance and, per satellite, the values present per code position.
  bool tallySats = false, tallyObs = false;
  SatellitesSeen sats;
  std::vector<std::vector<int>> counts;

  void tally(const SatObs& s, unsigned char letter) {
    const auto [i, fresh] = sats.Insert(s);
    if (fresh) counts.emplace_back();
    if (!tallyObs) return;
    const size_t n = std::min(s.size(), typesOf[letter]->size());
    auto& cnt = counts[i];
    if (cnt.size() < n) cnt.resize(n);
    const auto d = s.Data();
    for (size_t k = 0; k < n; ++k) cnt[k] += !std::isnan(d[k]);
  }

  // The steps after the time window (order, interval, satellites) on ep; false when they leave
  // it out.
  bool select(ObsData& ep);

  State(const ObsD& obs, const ClipSelection& s)
      : sel(s), headerTypes(obs.HeaderData.ObsTypes), version(obs.HeaderData.Version) {}
};

Clipper::Clipper(const ObsD& obs, const ClipSelection& sel, std::optional<double> spacing)
    : st_(std::make_unique<State>(obs, sel)) {
  State& c = *st_;
  const auto& hdr = obs.HeaderData;
  if (sel.KeepSkippedLLI) c.lli.emplace(common::KeepLLIDuration());

  c.thin = sel.Interval > 0.0009;
  if (c.thin) c.onGrid = chooseIntervalTest(spacing ? *spacing : obs.GuessIntervalByNumData());
  c.useElmask = elevationMaskUsable(sel, hdr.Marker);
  if (c.useElmask && !obs.Data.empty()) {
    // Judged on what the selections keep: navigation data that end before the time window
    // give the mask nothing to work with, however well they cover the epochs before it.
    const MaskSurvey survey = surveyMask(obs.Data, sel, hdr.Marker, c.onGrid);
    if (!survey.found) {
      // Nothing selected: the mask has nothing to leave out, and the selections say so.
      if (survey.first) warnNoElevation(sel, survey);
      c.useElmask = false;
    }
  }
  if (c.useElmask) c.mask = common::ReadElmask(sel.Elmask);
  c.rx = hdr.Marker.X;
  c.ry = hdr.Marker.Y;
  c.rz = hdr.Marker.Z;

  c.useCodeMask = sel.ObsTypes.Len() > 0;
  if (c.useCodeMask) {
    std::tie(c.maskedTypes, c.maskIdx) = utils::IntersectionObsTypes(sel.ObsTypes, hdr.ObsTypes, hdr.Version);
    for (const auto& [sys, codes] : hdr.ObsTypes) {
      if (!c.maskedTypes.contains(sys)) c.maskedTypes[sys] = codes;
    }
  }

  c.tallyObs = hdr.ExistsNumObs;
  c.tallySats = hdr.ExistsNumObs || hdr.ExistsNumSat;
}

Clipper::~Clipper() = default;

bool Clipper::Keep(ObsData& ep) {
  State& c = *st_;
  const ClipSelection& sel = c.sel;
  // Ahead of the window, which would otherwise take the blame. The observation file readers
  // leave such epochs out already; converted BINEX or RTCM epochs arrive here unchecked.
  if (!common::InSupportedYears(ep.TT)) {
    ++c.removed[State::kYears];
    return false;
  }
  // A window cuts what lies outside it, the mark of a power failure included: the epochs it
  // leaves out hand nothing on.
  if (ep.TT.Before(sel.Stime) || ep.TT.After(sel.Etime)) {
    ++c.removed[State::kWindow];
    return false;
  }
  if (!c.select(ep)) {
    if (ep.Flag == 1 && c.failuresPending++ == 0) c.firstFailurePending = ep.TT;
    return false;
  }
  if (c.failuresPending > 0) {
    ep.Flag = 1;
    c.failuresPending = 0;
  }
  if (c.tallySats) {
    for (const SatObs& s : ep.Satobss) c.tally(s, static_cast<unsigned char>(s.Satsys().Char()) & 0x7f);
  }
  if (!c.anyKept) c.firstKept = ep.TT;
  c.anyKept = true;
  c.lastKept = ep.TT;
  return true;
}

bool Clipper::State::select(ObsData& ep) {
  State& c = *this;
  if (c.prev && !ep.TT.After(*c.prev)) {
    ++c.removed[State::kOrder];
    return false;
  }
  c.prev = ep.TT;
  if (c.thin) {
    if (!c.onGrid(ep.TT, sel.Interval)) {
      if (c.lli) c.lli->keepLLI(ep);
      ++c.removed[State::kInterval];
      return false;
    }
  }

  size_t nextSat = 0;
  for (size_t si = 0; si < ep.Satobss.size(); ++si) {
    SatObs& s = ep.Satobss[si];
    if (!systemSelected(sel, s.Satsys())) {
      ++c.removed[State::kSystems];
      continue;
    }
    if (!prnSelected(sel, s.PRN())) {
      ++c.removed[State::kSatellites];
      continue;
    }
    if (c.useElmask) {
      double az = 0, el = 0;
      if (auto st = sel.AzEl(s.PRN(), ep.TT, c.rx, c.ry, c.rz, az, el); !st) {
        logger::Warnf("failed to get azel: err='%v'", st.error());
        c.missing.Add(s.Satsys(), 1, sel.Nearest ? sel.Nearest(s.PRN(), ep.TT) : std::nullopt);
        ++c.removed[State::kElmask];
        continue;
      }
      if (el < c.mask.GetMaskStep(az)) {
        ++c.removed[State::kElmask];
        continue;
      }
    }
    // The marks of thinned epochs go to records that are written: one the elevation mask leaves
    // out would take them with it. Positions are still those of the header's list here; a code
    // the code mask drops below is written at no epoch.
    if (c.thin && c.lli) c.lli->setLLI(ep.TT, s);
    if (c.useCodeMask) {
      if (auto it = c.maskIdx.find(s.Satsys()); it != c.maskIdx.end()) {
        if (s.NewIndex(it->second) == 0) {
          ++c.removed[State::kCodeMask];
          continue;
        }
      }
    }
    const SatSys sys = s.Satsys();
    const auto letter = static_cast<unsigned char>(sys.Char()) & 0x7f;
    if (!c.seen[letter]) {
      c.seen[letter] = true;
      if (!c.newTypes.contains(sys)) {
        if (c.useCodeMask) {
          c.newTypes[sys] = c.maskedTypes[sys];
        } else if (auto h = c.headerTypes.find(sys); h != c.headerTypes.end()) {
          c.newTypes[sys] = h->second;
        } else {
          c.newTypes[sys] = {};
        }
      }
      c.typesOf[letter] = &c.newTypes[sys];
    }
    if (nextSat != si) ep.Satobss[nextSat] = std::move(s);
    ++nextSat;
  }
  if (nextSat == 0) return false;
  ep.Satobss.resize(nextSat);
  ep.NumSat = static_cast<int>(nextSat);
  return true;
}

void Clipper::SayMissingAngles() {
  State& c = *st_;
  if (c.missingSaid || c.missing.Empty()) return;
  c.missingSaid = true;
  const int64_t n = c.missing.Count();
  logger::Warnf("the elevation mask left out %d satellite %s for want of a navigation record (%s)\n", n,
                n == 1 ? "record" : "records", c.missing.BySystem());
}

void Clipper::Finish(ObsD& obs) {
  SayMissingAngles();
  State& c = *st_;
  auto& hdr = obs.HeaderData;
  const bool lastBeforeFirst = hdr.TimeLastObs.Time.Before(hdr.TimeFirstObs.Time);
  SetKeptSystems(hdr, std::move(c.newTypes));
  c.newTypes = ObsTypes();
  if (!lastBeforeFirst) hdr.TimeLastObs = TimeGNSS{common::kSysGPS, c.lastKept};
  hdr.TimeFirstObs = TimeGNSS{common::kSysGPS, c.firstKept};
  if (c.tallyObs) {
    common::ObsCounts n;
    const auto& sats = c.sats.List();
    for (size_t i = 0; i < sats.size(); ++i) {
      auto& e = n[sats[i]];
      const auto it = hdr.ObsTypes.find(sats[i].Sys);
      if (it == hdr.ObsTypes.end()) continue;
      for (size_t k = 0; k < c.counts[i].size() && k < it->second.size(); ++k) {
        if (c.counts[i][k] > 0) e[it->second[k]] += c.counts[i][k];
      }
    }
    hdr.NumObs = std::move(n);
  }
  if (c.tallySats) hdr.NumSat = static_cast<int>(c.sats.List().size());
}

Clipper::LeftOverMarks Clipper::PowerFailuresLeftOver() const {
  return {st_->failuresPending, st_->firstFailurePending};
}

void Clipper::Run(ObsD& obs) {
  size_t nextEpoch = 0;
  for (size_t ei = 0; ei < obs.Data.size(); ++ei) {
    ObsData& ep = obs.Data[ei];
    if (!Keep(ep)) continue;
    if (nextEpoch != ei) obs.Data[nextEpoch] = std::move(ep);
    ++nextEpoch;
  }
  obs.Data.resize(nextEpoch);
  Finish(obs);
}

std::string Clipper::NothingLeft() const {
  const State& c = *st_;
  if (c.anyKept) return {};
  // kYears is named with its count below.
  static constexpr const char* kNames[State::kSteps] = {"",
                                                        "the time window",
                                                        "the epoch order",
                                                        "the interval",
                                                        "the system selection",
                                                        "the satellite selection",
                                                        "the elevation mask",
                                                        "the code mask"};
  // The step that removed the data is the last one that removed any: what passed it would have
  // reached the steps after it, and none is left. The steps before it left something.
  int emptied = State::kSteps;
  for (int i = State::kSteps - 1; i >= 0 && emptied == State::kSteps; --i) {
    if (c.removed[i] > 0) emptied = i;
  }
  std::string steps;
  if (emptied == State::kYears) {
    const size_t n = c.removed[State::kYears];
    steps = Sprintf("leaving out %d %s outside the years kavro supports (%s)", n, n == 1 ? "epoch" : "epochs",
                    common::kSupportedYearsText);
  } else if (emptied != State::kSteps) {
    steps = kNames[emptied];
  } else {
    steps = "the selections";
  }
  std::string msg = "no data left after " + steps;
  if (emptied == State::kCodeMask && (c.version == "2" || c.version.starts_with("2."))) {
    // RINEX 2 lists carry two-character codes: a three-character code of the mask matches none.
    std::string three;
    for (const auto& [sys, codes] : c.sel.ObsTypes) {
      for (const auto& code : codes) {
        const std::string_view t = code.Str.View();
        if (t.size() != 3 || three.find(t) != std::string::npos) continue;
        if (!three.empty()) three += ' ';
        three += t;
      }
    }
    if (!three.empty()) {
      msg += Sprintf(
          " (the code mask names three-character codes (%s), which cannot match the two-character codes "
          "of RINEX %s)",
          three, c.version);
    }
  }
  return msg;
}

void SetKeptSystems(RinexObsHeader& hdr, ObsTypes types) {
  if (types.size() >= 2 && hdr.SatSys != common::kSysMixed) {
    hdr.SatSys = common::kSysMixed;
  } else if (types.size() == 1) {
    hdr.SatSys = types.begin()->first;
  }
  hdr.ObsTypes = std::move(types);
}

std::string ClipObss(ObsD& obs, const ClipSelection& sel) {
  Clipper clip(obs, sel);
  clip.Run(obs);
  return clip.NothingLeft();
}

// ---- code mask ----

Result<ObsTypes> readObstypeFromString(std::string_view text) {
  static constexpr char kDefault[] = {'G', 'R', 'J', 'E', 'C', 'S', 'I'};
  static constexpr std::string_view kPrefixes = "CEGJRSI";
  ObsTypes out;
  auto parseCode = [](std::string_view item) -> Result<ObsCode> {
    auto c = utils::StrToObsCode(TrimSpace(item));
    if (!c) return Fail(Errorf("failed to parse obscode: %w", c.error()));
    return *c;
  };
  for (std::string_view group : Split(text, '&')) {
    group = TrimSpace(group);
    size_t colon = group.find(':');
    if (colon != std::string_view::npos) {
      std::string_view prefix = TrimSpace(group.substr(0, colon));
      if (prefix.size() != 1 || kPrefixes.find(prefix[0]) == std::string_view::npos) continue;
      auto& l = out[SatSys(prefix[0])];
      l.clear();
      for (std::string_view item : Split(group.substr(colon + 1), ',')) {
        auto c = parseCode(item);
        if (!c) return Fail(c.error());
        l.push_back(*c);
      }
      continue;
    }
    std::vector<SatSys> fresh;
    for (char d : kDefault) {
      if (!out.contains(SatSys(d))) {
        out[SatSys(d)];
        fresh.push_back(SatSys(d));
      }
    }
    for (std::string_view item : Split(group, ',')) {
      if (TrimSpace(item).empty()) continue;
      auto c = parseCode(item);
      if (!c) return Fail(c.error());
      for (SatSys s : fresh) out[s].push_back(*c);
    }
  }
  return out;
}

Result<ObsTypes> readObstypeFromFile(std::string_view path) {
  auto content = common::ReadSmallFile(path);
  if (!content) return Fail(Errorf("%sfailed to open file '%s': err='%w'", common::MsgHeader(), path, content.error()));
  return readObstypeFromString(*content);
}

Result<ObsTypes> ReadObstype(std::string_view text) {
  if (!common::IsRegularFile(text)) return readObstypeFromString(text);
  auto r = readObstypeFromFile(text);
  if (!r) return Fail(Errorf("%sfailed to read obstype '%s': err='%w'", common::MsgHeader(), text, r.error()));
  return r;
}

}  // namespace kavro::rinex
