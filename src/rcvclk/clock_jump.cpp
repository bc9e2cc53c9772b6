#include "rcvclk/clock_jump.h"

#include <cmath>
#include <cstdlib>

#include "common/config.h"
#include "common/freq.h"
#include "common/log.h"
#include "utils/duration_parse.h"
#include "utils/numconv.h"
#include "utils/obs_missing.h"
#include "utils/statistics.h"
#include "utils/timeutil.h"

namespace kavro::rcvclk {
namespace {

using common::kSpeedOfLight;

const std::vector<common::ObsCode>& codesOf(const common::ObsTypes& codes, common::SatSys sys) {
  static const std::vector<common::ObsCode> kNone;
  auto it = codes.find(sys);
  return it == codes.end() ? kNone : it->second;
}

double meanOf(const std::vector<double>& v) {
  if (v.empty()) return 0;
  double sum = 0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

// A total in seconds as the shift of a time tag: written with six decimals and read back, so
// a shift has a resolution of one microsecond.
Result<Duration> shiftOf(double seconds) { return utils::ParseDuration(Sprintf("%fs", seconds)); }

// Subtracts range (m) from every code value and the same distance in cycles from every phase
// value of the epoch; missing values stay missing.
void shiftValues(rinex::ObsData& ep, const common::ObsTypes& codes, const common::GloFreqNumber& gfn, double rangeM,
                 double phaseM) {
  for (auto& so : ep.Satobss) {
    const auto& list = codesOf(codes, so.Satsys());
    const std::span<double> vals = so.Data();
    const size_t n = std::min(list.size(), vals.size());
    const common::PRN prn = so.PRN();
    for (size_t k = 0; k < n; ++k) {
      const common::ObsCode& c = list[k];
      if (c.Type.size() != 1 || utils::IsMissingObs(vals[k])) continue;
      if (c.Type.View() == "C") {
        vals[k] -= rangeM;
      } else if (c.Type.View() == "L" && phaseM != 0) {
        // A band without a known frequency cannot be converted; its phase keeps its value
        // rather than turning into a missing one.
        const double lambda = common::GetWavelen(prn, c, gfn);
        if (std::isfinite(lambda)) vals[k] -= phaseM / lambda;
      }
    }
  }
}

// Warns once, at the end of a correction, about time-tag offsets too large for a clock jump.
class SuspectOffsets {
 public:
  explicit SuspectOffsets(Duration grid) : grid_(grid) {}
  void See(Time t, double offset) {
    if (!(std::abs(offset) > kSuspectOffset)) return;
    if (count_++ == 0) {
      first_ = t;
      firstOffset_ = offset;
    }
  }
  ~SuspectOffsets() {
    if (count_ == 0) return;
    logger::Warnf(
        "time tags of %d epochs lie more than %v off the %v sampling grid (first at %v: %+.6f s); they are "
        "corrected as receiver clock jumps, check the receiver's sampling\n",
        count_, Duration(static_cast<int64_t>(kSuspectOffset * 1e9)), grid_, first_, firstOffset_);
  }

 private:
  Duration grid_;
  int count_ = 0;
  Time first_;
  double firstOffset_ = 0;
};

// Warns once, at the end of a correction, about time tags off the grid by no whole number of
// milliseconds: they are left as they are.
class SamplingOffsets {
 public:
  explicit SamplingOffsets(Duration grid) : grid_(grid) {}
  void See(Time t, double offset) {
    if (count_++ == 0) {
      first_ = t;
      firstOffset_ = offset;
    }
  }
  ~SamplingOffsets() {
    if (count_ == 0) return;
    logger::Warnf(
        "time tags of %d epochs lie off the %v sampling grid by no whole number of milliseconds (first at %v: "
        "%+.7f s); they are taken as the receiver's sampling, not as clock jumps, and left as they are\n",
        count_, grid_, first_, firstOffset_);
  }

 private:
  Duration grid_;
  int count_ = 0;
  Time first_;
  double firstOffset_ = 0;
};

void logSchedule(const std::vector<ClkJump>& jumps) {
  for (size_t i = 0; i < jumps.size(); ++i) {
    const ClkJump& j = jumps[i];
    logger::Infof("%d, %v, %f, %f, %f\n", i, j.Epoch, j.TotalMsec, j.TotalMsecr, j.TotalMsecp);
  }
}

ClkJump entry(Time t, double tt, double r, double p) {
  return {t, utils::Round(tt, 3), utils::Round(r, 3), utils::Round(p, 3)};
}

}  // namespace

Duration SamplingGrid(const rinex::ObsD& obs) {
  const double interval = obs.GuessIntervalByNumData();
  if (!(interval > 0) || interval >= 1) return kSecond;
  const Duration g = DurationFromSeconds(interval);
  return g > Duration(0) ? g : kSecond;
}

double GridOffset(Time t, Duration grid) {
  if (grid >= kSecond || grid <= Duration(0)) return utils::Getmsec(t);
  // Offsets within the second, from the whole second before t and from the one after it: a
  // grid that does not divide the second meets them at different points.
  const int64_t g = grid.Nanoseconds();
  const int64_t frac = t.Sub(t.Truncate(kSecond)).Nanoseconds();
  auto nearest = [g](int64_t x) {
    int64_t num = 2 * x + g, den = 2 * g;
    int64_t k = num / den;
    if (num % den != 0 && num < 0) --k;  // floor division
    return x - k * g;
  };
  const int64_t a = nearest(frac);
  const int64_t b = nearest(frac - kSecond.Nanoseconds());
  return static_cast<double>(std::llabs(a) <= std::llabs(b) ? a : b) / 1e9;
}

std::optional<double> ClockOffset(double gridOffset) {
  const double ms = std::round(gridOffset * 1000) / 1000;
  if (!(std::abs(gridOffset - ms) <= kWholeMillisecondToleranceSec)) return std::nullopt;
  return ms == 0 ? 0.0 : ms;  // no -0: an offset on the grid compares equal to 0 either way
}

std::pair<double, double> calcJumpsInData(const rinex::ObsData& cur, const rinex::ObsData& prev,
                                          const common::ObsTypes& codes, const common::GloFreqNumber& gfn,
                                          double sigmas) {
  std::vector<double> ranges, phases;
  for (const auto& so : cur.Satobss) {
    const rinex::SatObs* partner = nullptr;
    for (const auto& p : prev.Satobss) {
      if (p.Key() == so.Key()) {
        partner = &p;
        break;
      }
    }
    if (partner == nullptr) continue;
    const auto& list = codesOf(codes, so.Satsys());
    const auto a = so.Data();
    const auto b = partner->Data();
    const common::PRN prn = so.PRN();
    for (size_t k = 0; k < list.size(); ++k) {
      const common::ObsCode& c = list[k];
      if (c.Type.size() != 1) continue;
      // A value list shorter than the code list holds no value at the missing positions.
      if (k >= a.size() || k >= b.size()) continue;
      if (utils::IsMissingObs(a[k]) || utils::IsMissingObs(b[k])) continue;
      const double d = a[k] - b[k];
      if (!std::isfinite(d)) continue;
      if (c.Type.View() == "C") {
        ranges.push_back(d / kSpeedOfLight);
      } else if (c.Type.View() == "L") {
        const double s = d * common::GetWavelen(prn, c, gfn) / kSpeedOfLight;
        if (std::isfinite(s)) phases.push_back(s);  // a band without a known frequency says nothing
      }
    }
  }
  const std::vector<double> keptR = utils::RejectOutlierByZscore(ranges, sigmas);
  const std::vector<double> keptP = utils::RejectOutlierByZscore(phases, sigmas);
  const double dr = meanOf(keptR), dp = meanOf(keptP);
  if (logger::g_verbose && keptR.size() < ranges.size()) {
    logger::Infof("noisy range data corrected: %v, %f -> %f (sec)\n", cur.TT, meanOf(ranges), dr);
  }
  if (logger::g_verbose && keptP.size() < phases.size()) {
    logger::Infof("noisy phase data corrected: %v, %f -> %f (sec)\n", cur.TT, meanOf(phases), dp);
  }
  return {dr, dp};
}

Status correctClockJumps(std::vector<rinex::ObsData>& epochs, const std::vector<ClkJump>& jumps,
                         const common::ObsTypes& codes, const common::GloFreqNumber& gfn) {
  const common::GloFreqNumber channels = common::CanonicalChannels(gfn);
  size_t i = 0, j = 0;
  while (i < epochs.size() && j < jumps.size()) {
    const ClkJump& jump = jumps[j];
    const Time end = j + 1 < jumps.size() ? jumps[j + 1].Epoch : common::GetLastDate();
    auto shift = shiftOf(jump.TotalMsec);
    if (!shift) {
      if (logger::g_verbose) {
        logger::Infof("failed to parse tmsecs: i=%d, j=%d, tmsecs[j]=%v\n", i, j, jump.TotalMsec);
        logger::Infof("error: %v\n", shift.error());
      }
      return Fail(shift.error());
    }
    if (epochs[i].TT != jump.Epoch) {
      ++i;
      continue;
    }
    const double rangeM = jump.TotalMsecr * kSpeedOfLight;
    const double phaseM = jump.TotalMsecp * kSpeedOfLight;
    for (; i < epochs.size() && epochs[i].TT < end; ++i) {
      rinex::ObsData& ep = epochs[i];
      ep.TT = ep.TT.Add(-*shift);
      shiftValues(ep, codes, channels, rangeM, phaseM);
    }
    ++j;
  }
  return {};
}

std::vector<ClkJump> CorrClock(rinex::ObsD& obs, double sigmas, double timeGap) {
  std::vector<ClkJump> jumps;
  if (obs.Data.empty()) {
    if (logger::g_verbose) logger::Infof("no data found");
    return jumps;
  }
  const rinex::RinexObsHeader& hdr = obs.HeaderData;
  const common::GloFreqNumber channels = common::CanonicalChannels(hdr.Gfn);
  const Duration grid = SamplingGrid(obs);
  {
    SuspectOffsets suspect(grid);
    SamplingOffsets sampling(grid);
    const rinex::ObsData* prev = &obs.Data.front();
    double h = 0, T = 0, R = 0, P = 0;
    for (const rinex::ObsData& e : obs.Data) {
      const double g = GridOffset(e.TT, grid);
      const std::optional<double> clock = ClockOffset(g);
      if (!clock) sampling.See(e.TT, g);
      // An offset that is no clock offset counts as none: such a tag is left where it is.
      const double m = clock.value_or(0);
      suspect.See(e.TT, m);
      if (m != h) {
        const double d = m - h;
        T += d;
        const double dt = e.TT.Sub(prev->TT).Seconds();
        if (dt > timeGap) {
          R = 0;
        } else if (m == 0 && h != 0) {
          const auto [dr, dp] = calcJumpsInData(e, *prev, hdr.ObsTypes, channels, sigmas);
          const Civil c = e.TT.ToCivil();
          if (c.min == 0 && c.sec == 0) {
            // At a full hour the range total starts afresh; a phase step of one millisecond
            // seen together with a range step is kept in the phase total.
            R = 0;
            if (std::abs(dr) > kJumpStepThreshold && std::abs(dp) > kJumpStepThreshold &&
                std::nearbyint(std::abs(1000 * dr)) == 1) {
              P += dr > 0 ? 0.001 : -0.001;
            }
          } else {
            if (std::abs(dr) > kJumpStepThreshold) R += d;
            if (std::abs(dp) > kJumpStepThreshold) P += d;
          }
        } else {
          R += d;
          P += d;
        }
        jumps.push_back(entry(e.TT, T, R, P));
      }
      prev = &e;
      h = m;
    }
  }
  if (logger::g_verbose) {
    logger::Infof("detected clock jumps:");
    logSchedule(jumps);
  }
  if (!correctClockJumps(obs.Data, jumps, hdr.ObsTypes, hdr.Gfn)) logger::Warnf("failed to correct clock jumps");
  return jumps;
}

std::vector<ClkJump> SmoothRange(rinex::ObsD& obs, double sigmas, double timeGap) {
  std::vector<ClkJump> jumps;
  if (obs.Data.empty()) return jumps;
  const rinex::RinexObsHeader& hdr = obs.HeaderData;
  const common::GloFreqNumber channels = common::CanonicalChannels(hdr.Gfn);
  const rinex::ObsData* prev = &obs.Data.front();
  double T = 0, R = 0, P = 0;
  for (const rinex::ObsData& e : obs.Data) {
    if (e.TT.Sub(prev->TT).Seconds() <= timeGap) {
      const auto [dr, dp] = calcJumpsInData(e, *prev, hdr.ObsTypes, channels, sigmas);
      const bool rangeJump = std::abs(dr) > kJumpStepThreshold;
      const bool phaseJump = std::abs(dp) > kJumpStepThreshold;
      if (rangeJump || phaseJump) {
        const double rr = utils::Round(dr, 3), rp = utils::Round(dp, 3);
        if (rangeJump && !phaseJump) {
          T += rr;
          R += rr;
        } else if (phaseJump && !rangeJump) {
          T += rp;
          P += rp;
        } else if (std::abs(rr - rp) < 1e-11) {
          // Codes and phases jumped together: one clock jump. Steps that disagree are left
          // alone, as neither tells the clock's move.
          T += rr;
          R += rr;
          P += rp;
        }
        jumps.push_back(entry(e.TT, T, R, P));
      }
    }
    prev = &e;
  }
  if (logger::g_verbose) {
    logger::Infof("Detected clock jumps: %d\n", jumps.size());
    logSchedule(jumps);
  }
  if (!correctClockJumps(obs.Data, jumps, hdr.ObsTypes, hdr.Gfn)) logger::Warnf("SmoothRange failed");
  return jumps;
}

void SmoothTimeTag(rinex::ObsD& obs, double timeGap) {
  if (obs.Data.empty()) return;
  const rinex::RinexObsHeader& hdr = obs.HeaderData;
  const common::GloFreqNumber channels = common::CanonicalChannels(hdr.Gfn);
  const Duration grid = SamplingGrid(obs);
  SuspectOffsets suspect(grid);
  double h = GridOffset(obs.Data.front().TT, grid);
  suspect.See(obs.Data.front().TT, h);
  double S = 0;
  Time prevTT = obs.Data.front().TT;
  for (size_t i = 1; i < obs.Data.size(); ++i) {
    rinex::ObsData& e = obs.Data[i];
    const Time tt = e.TT;
    if (tt.Sub(prevTT).Seconds() > timeGap) {
      h = 0;
      S = 0;
    }
    const double m = GridOffset(tt, grid);
    suspect.See(tt, m);
    if (m != h) S += m - h;
    if (S != 0) {
      // Codes and phases move by the time the time tag moves (whole microseconds): a drift
      // below half a microsecond, which the time tag cannot show, must not move a range by
      // up to 150 m either.
      const Result<Duration> shift = shiftOf(S);
      if (shift && *shift != Duration(0)) {
        e.TT = e.TT.Add(-*shift);
        shiftValues(e, hdr.ObsTypes, channels, shift->Seconds() * kSpeedOfLight, shift->Seconds() * kSpeedOfLight);
      }
    }
    prevTT = tt;
    h = m;
  }
}

}  // namespace kavro::rcvclk
