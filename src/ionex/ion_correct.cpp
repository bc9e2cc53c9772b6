#include "ionex/ion_correct.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/freq.h"
#include "common/log.h"
#include "common/thread_pool.h"
#include "common/time_text.h"
#include "common/util.h"
#include "igrf/igrf.h"
#include "rinex/nav/far_records.h"
#include "utils/geodesy.h"
#include "utils/obs_missing.h"

namespace kavro::ionex {
namespace {

using common::PRN;
using common::SatSys;
using common::kSpeedOfLight;

constexpr double kNanoTesla = 1e-9;
// Xyz2blh has no meaning near the earth's centre: a position closer than this is no position.
constexpr double kMinGeocentricDistance = 1000e3;
// Receivers track satellites a little below the geometric horizon: refraction lifts a signal by
// about half a degree there, and from a mountain or a mast the horizon dips by a degree or two
// (real daily files reach -0.2 degrees). Far below it no signal can arrive.
constexpr double kLowestElevation = -5;  // degrees

// One satellite's run of epochs without ephemeris or without TEC.
struct Between {
  Time Ts, Te;
};

std::string spanText(const PRN& prn, const Between& b) {
  return Sprintf("%s: {%s}-{%s}", prn.Str, common::DateTimeMsText(b.Ts, '-'), common::DateTimeMsText(b.Te, '/'));
}

// The spans of one kind: a span opens at the first failing epoch of a satellite, grows with
// every later failing one and closes at the next epoch where the lookup works. Closed spans
// are listed as they close; those still open at the end follow in satellite order.
class SpanTable {
 public:
  void Fail(const PRN& prn, Time t) {
    auto [it, fresh] = open_.try_emplace(prn, Between{t, t});
    if (!fresh) it->second.Te = t;
  }
  void Succeed(const PRN& prn) {
    if (open_.empty()) return;
    auto it = open_.find(prn);
    if (it == open_.end()) return;
    closed_.push_back(spanText(prn, it->second));
    open_.erase(it);
  }
  std::vector<std::string> Finish() {
    for (const PRN& p : common::SortedKeysPRN(open_)) closed_.push_back(spanText(p, open_.at(p)));
    open_.clear();
    return std::move(closed_);
  }

 private:
  std::map<PRN, Between> open_;
  std::vector<std::string> closed_;
};

double dot(const utils::Xyz& a, const utils::Xyz& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }

// What the lookups gave for one satellite at one epoch.
enum class Lookup : uint8_t { NoEphemeris, NoTec, BelowHorizon, Ok };
struct Ray {
  Lookup kind = Lookup::NoEphemeris;
  IonoTerms terms;
  double el = 0;  // degrees; set from BelowHorizon on
};

// Everything a correction needs that depends on geometry alone; it only reads its inputs, so
// the epochs are worked out in parallel and the results kept in their slots.
struct RayModel {
  const rinex::Ephemeris& nav;
  const IonexData& ion;
  double rx, ry, rz;
  utils::Blh rcv;
  double re, hgt;
  bool rotation;
  bool needField;  // the second or third order is asked for

  Ray operator()(const PRN& prn, Time t) const {
    Ray out;
    // A satellite without a usable orbit costs no error text. A record 2 days or more ahead
    // does not count: one of another month or year puts the satellite anywhere in the sky, and
    // the correction along that ray would be made up.
    const std::optional<utils::AzEl> angles = nav.TryAzEl(prn, t, rx, ry, rz, rinex::RecordReach::ForAngles);
    if (!angles) return out;
    const utils::AzEl& ae = *angles;
    out.el = ae.El;
    // A signal from below the horizon never reached the receiver: the position or the orbits
    // are wrong, and a pierce point on the far side of the earth gives no correction.
    if (ae.El < kLowestElevation) {
      out.kind = Lookup::BelowHorizon;
      return out;
    }
    const TecAtIpp tec = ion.EstSTEC(t, rcv.Lat, rcv.Lon, ae.Az, ae.El, re, hgt, rotation);
    if (tec.Err) {
      out.kind = Lookup::NoTec;
      return out;
    }
    out.kind = Lookup::Ok;
    if (!needField) {
      out.terms = ComputeIonoTerms(tec.Tec * kTecUnit, 0, 0);
      return out;
    }
    const utils::Neu los = utils::Azel2neu(ae.Az, ae.El);
    const igrf::GeoMagneticField f = igrf::GetGeoMagnetic(t, hgt / 1000, 90 - tec.Lat, tec.Lon);
    const utils::Xyz k = utils::Dneu2xyz(rcv.Lat, rcv.Lon, los.N, los.E, los.U);
    const utils::Xyz b = utils::Dneu2xyz(tec.Lat, tec.Lon, kNanoTesla * f.X, kNanoTesla * f.Y, -kNanoTesla * f.Z);
    // k points from receiver to satellite; the signal travels the other way.
    out.terms = ComputeIonoTerms(tec.Tec * kTecUnit, -dot(b, k), dot(b, b));
    return out;
  }
};

// The GLONASS channel numbers in use: the observation header's, and for a satellite it lacks,
// the navigation data's.
common::GloFreqNumber gloChannels(const common::GloFreqNumber& obsGfn, const common::GloFreqNumber& navGfn) {
  using Table = std::map<PRN, int>;
  if (obsGfn.empty() && logger::g_verbose) {
    logger::Infof("glonass frequency number not found in obs, and use nav intead.\n");
    logger::Infof("obs gfn: %v\n", static_cast<const Table&>(obsGfn));
    logger::Infof("nav gfn: %v\n", static_cast<const Table&>(navGfn));
  }
  // Keys are rebuilt as "R05": the records' own texts may be spelt "R 5".
  common::GloFreqNumber out;
  for (const auto& [prn, k] : navGfn)
    if (prn.Sys == common::kSysGLO) out[common::MakePRN(prn.Sys, prn.Num)] = k;
  for (const auto& [prn, k] : obsGfn)
    if (prn.Sys == common::kSysGLO) out[common::MakePRN(prn.Sys, prn.Num)] = k;
  return out;
}

// What one chunk of epochs leaves besides the corrected values: the counts, and the logs and
// warnings in the order they arose, merged in chunk order afterwards so the output does not
// depend on threads.
struct ChunkResult {
  IonCorrResult counts;  // the counters only
  size_t belowRays = 0;  // satellite epochs below the horizon
  std::vector<std::string> noDataLog, corrLog;
  std::vector<std::pair<std::string, std::string>> warnings;  // (key, message), first of each key
  // The chunk's first satellite epoch left without ephemeris by a record beyond its usual
  // validity, in epoch order: the run's one warning names the first of all chunks.
  std::optional<rinex::FarRecord> far;
};

bool isCodeOrPhase(const common::ObsCode& code) {
  const std::string_view t = code.Type.View();
  return code.Str.size() >= 2 && (t == "C" || t == "L");
}

// The code and phase values present (neither blank nor 0.000) among the first n of a satellite.
size_t presentValues(const std::vector<common::ObsCode>& codes, std::span<const double> vals, size_t n) {
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) k += isCodeOrPhase(codes[i]) && !utils::IsMissingObs(vals[i]);
  return k;
}

// Everything that is the same for every epoch of one correction run.
struct Corrector {
  const rinex::RinexObsHeader& hdr;
  const RayModel& model;
  const common::GloFreqNumber& gfn;
  const IonCorrOpt& opt;
  bool verbose;

  // Corrects one epoch in place; kinds gets what the lookups gave for each satellite.
  void Epoch(rinex::ObsData& ep, std::vector<Lookup>& kinds, ChunkResult& out, std::set<std::string>& warned) const {
    const Time t = ep.TT;
    // The field model has no field outside its span: the higher orders are not claimed there.
    const bool haveField = igrf::InIgrfSpan(t);
    const bool do1st = opt.Corr1st, do2nd = opt.Corr2nd && haveField, do3rd = opt.Corr3rd && haveField;
    const bool anyOrder = do1st || do2nd || do3rd;
    // Where no order applies at this epoch: none asked for, or only those needing the field.
    size_t& notApplied = opt.Corr1st || opt.Corr2nd || opt.Corr3rd ? out.counts.OutsideField : out.counts.NoOrder;
    const std::string timeText = verbose ? common::DateTimeText(t, '/') : std::string();
    auto warnOnce = [&](std::string key, std::string msg) {
      if (warned.insert(key).second) out.warnings.emplace_back(std::move(key), std::move(msg));
    };

    kinds.resize(ep.Satobss.size());
    for (size_t si = 0; si < ep.Satobss.size(); ++si) {
      rinex::SatObs& sat = ep.Satobss[si];
      const PRN prn = sat.PRN();
      const Ray ray = model(prn, t);
      kinds[si] = ray.kind;
      static const std::vector<common::ObsCode> kNone;
      const auto it = hdr.ObsTypes.find(sat.Satsys());
      const std::vector<common::ObsCode>& codes = it == hdr.ObsTypes.end() ? kNone : it->second;
      std::span<double> vals = sat.Data();
      const size_t n = std::min(codes.size(), vals.size());
      switch (ray.kind) {
        case Lookup::NoEphemeris:
          out.counts.NoEphemeris += presentValues(codes, vals, n);
          if (!out.far) out.far = model.nav.FarRecordAt(prn, t);
          continue;
        case Lookup::NoTec: out.counts.NoTec += presentValues(codes, vals, n); continue;
        case Lookup::BelowHorizon:
          out.counts.BelowHorizon += presentValues(codes, vals, n);
          out.counts.LowestElevation = std::min(out.counts.LowestElevation, ray.el);
          ++out.belowRays;
          continue;
        case Lookup::Ok: break;
      }
      const IonoTerms& terms = ray.terms;
      for (size_t i = 0; i < n; ++i) {
        const common::ObsCode& code = codes[i];
        if (code.Str.size() < 2) {
          warnOnce(Sprintf("code %s %s", sat.Satsys(), code.Str),
                   MessageSprintf("invalid code found. skip code=%s\n", code.Str));
          continue;
        }
        double& v = vals[i];
        // A 0.000 is a signal the receiver did not track, as a blank is: a correction added to
        // it would write a made-up observation. It stays as read and is written back so.
        if (utils::IsMissingObs(v)) {
          if (verbose)
            out.noDataLog.push_back(
                MessageSprintf("no data found. time=%s, PRN=%s, code=%s\n", timeText, prn, code.Str));
          continue;
        }
        const bool isCode = code.Type.View() == "C", isPhase = code.Type.View() == "L";
        if (!isCode && !isPhase && !verbose) continue;
        // FDMA GLONASS signals sit on the satellite's own channel: without its number the
        // frequency is unknown.
        if (prn.Sys == common::kSysGLO && (code.Band == 1 || code.Band == 2) && !gfn.contains(prn)) {
          out.counts.NoFrequency += isCode || isPhase;
          if (anyOrder) {
            warnOnce(Sprintf("glo %s", prn),
                     MessageSprintf("no GLONASS frequency number for %s in the observation header or the navigation "
                                    "data: its band 1 and 2 observations are not corrected\n",
                                    prn));
          }
          continue;
        }
        const double freq = common::GetFreq(prn, code, gfn);
        if (std::isnan(freq)) {
          out.counts.NoFrequency += isCode || isPhase;
          if (anyOrder && (isCode || isPhase)) {
            warnOnce(
                Sprintf("code %s %s", sat.Satsys(), code.Str),
                MessageSprintf("no carrier frequency known for code %s of system %s: its values are not corrected\n",
                               code.Str, sat.Satsys()));
          }
          continue;
        }
        if (isCode || isPhase) ++(anyOrder ? out.counts.Corrected : notApplied);
        const double f2 = freq * freq, f3 = f2 * freq, f4 = f3 * freq;
        const double nan = common::NaNValue();
        if (do3rd) {
          const double corr = isCode ? -terms.r / f4 : isPhase ? terms.r / (3 * f3 * kSpeedOfLight) : nan;
          if (isCode || isPhase) v += corr;
          if (verbose) {
            out.corrLog.push_back(MessageSprintf("CorrIon3rd, time=%s, PRN=%s, code=%s, r=%e, f=%.f, corr=%f\n",
                                                 timeText, prn, code.Str, terms.r, freq, corr));
          }
        }
        if (do2nd) {
          const double corr = isCode ? -terms.s / f3 : isPhase ? 0.5 * terms.s / (f2 * kSpeedOfLight) : nan;
          if (isCode || isPhase) v += corr;
          if (verbose) {
            out.corrLog.push_back(MessageSprintf("CorrIon2nd, time=%s, PRN=%s, code=%s, s=%e, f=%.f, corr=%f\n",
                                                 timeText, prn, code.Str, terms.s, freq, corr));
          }
        }
        if (do1st) {
          const double corr = isCode ? -terms.q / f2 : isPhase ? terms.q / (kSpeedOfLight * freq) : nan;
          if (isCode || isPhase) v += corr;
          if (verbose) {
            out.corrLog.push_back(MessageSprintf("CorrIon1nd, time=%s, PRN=%s, code=%s, q=%e, f=%.f, corr=%f\n",
                                                 timeText, prn, code.Str, terms.q, freq, corr));
          }
        }
      }
    }
  }
};

}  // namespace

IonoTerms ComputeIonoTerms(double stecElectrons, double bAlong, double b2) {
  const double p = stecElectrons;
  IonoTerms t;
  t.q = kFirstOrderCoeff * p;
  t.s = kSecondOrderCoeff * kSpeedOfLight * bAlong * p;
  // |B|² (1 + cos²θ) with cos θ = b / |B| is |B|² + b²: no division, so a zero field gives 0.
  t.r = kThirdOrderFieldCoeff * p * (b2 + bAlong * bAlong) + kThirdOrderDensityCoeff * p * p;
  return t;
}

Result<IonCorrResult> CorrectIon(rinex::ObsD& obs, const rinex::Ephemeris& nav, const IonexData& ion,
                                 const IonCorrOpt& opt) {
  const rinex::RinexObsHeader& hdr = obs.HeaderData;
  double rx = opt.PosX, ry = opt.PosY, rz = opt.PosZ;
  if (std::isnan(rx) || std::isnan(ry) || std::isnan(rz)) {
    rx = hdr.Marker.X;
    ry = hdr.Marker.Y;
    rz = hdr.Marker.Z;
  }
  if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rz) ||
      std::hypot(rx, ry, rz) < kMinGeocentricDistance) {
    return Failf("no receiver position to correct from: x, y, z = %v, %v, %v", rx, ry, rz);
  }
  const utils::Blh rcv = utils::Xyz2blh(rx, ry, rz);
  const common::GloFreqNumber gfn = gloChannels(hdr.Gfn, nav.GloFreqNumber);
  const bool verbose = logger::g_verbose;

  const RayModel model{
      nav, ion, rx, ry, rz, rcv, ion.BaseRadius * 1000, ion.Hgt1 * 1000, opt.Rotation, opt.Corr2nd || opt.Corr3rd};
  const Corrector corrector{hdr, model, gfn, opt, verbose};

  // The epochs are independent: they are corrected in parallel, in chunks, each chunk keeping
  // its logs; what follows (spans, logs, warnings) runs in epoch order.
  constexpr size_t kEpochsPerTask = 32;
  const size_t nEpochs = obs.Data.size();
  const size_t tasks = (nEpochs + kEpochsPerTask - 1) / kEpochsPerTask;
  std::vector<std::vector<Lookup>> kinds(nEpochs);
  std::vector<ChunkResult> chunks(tasks);
  if (tasks > 0) {
    // The debug lines of the interpolation come out in epoch order only from one thread.
    const int threads = logger::g_debug ? 1 : static_cast<int>(std::min<size_t>(tasks, ThreadPool::DefaultThreads()));
    ThreadPool pool(threads);
    pool.ParallelFor(tasks, [&](size_t task) {
      std::set<std::string> warned;
      const size_t end = std::min(nEpochs, (task + 1) * kEpochsPerTask);
      for (size_t e = task * kEpochsPerTask; e < end; ++e) corrector.Epoch(obs.Data[e], kinds[e], chunks[task], warned);
    });
  }

  IonCorrResult res;
  size_t belowRays = 0;
  for (const ChunkResult& c : chunks) {
    if (c.far) {
      rinex::FarRecordWarning().Say(*c.far);
      break;
    }
  }
  std::set<std::string> warned;
  for (const ChunkResult& c : chunks) {
    for (const auto& [key, msg] : c.warnings)
      if (warned.insert(key).second) logger::Warnf("%s", SafeText{msg});
    res.Corrected += c.counts.Corrected;
    res.NoEphemeris += c.counts.NoEphemeris;
    res.NoTec += c.counts.NoTec;
    res.BelowHorizon += c.counts.BelowHorizon;
    res.NoFrequency += c.counts.NoFrequency;
    res.OutsideField += c.counts.OutsideField;
    res.NoOrder += c.counts.NoOrder;
    res.LowestElevation = std::min(res.LowestElevation, c.counts.LowestElevation);
    belowRays += c.belowRays;
  }
  if (belowRays > 0) {
    logger::Warnf(
        "%d code and phase values of %d satellite epochs more than %g degrees below the horizon (down to %.1f "
        "degrees) are not corrected: the receiver position or the orbits are wrong\n",
        res.BelowHorizon, belowRays, -kLowestElevation, res.LowestElevation);
  }

  SpanTable noEph, noTec;
  bool outsideField = false;
  for (size_t e = 0; e < nEpochs; ++e) {
    const rinex::ObsData& ep = obs.Data[e];
    if ((opt.Corr2nd || opt.Corr3rd) && !outsideField && !igrf::InIgrfSpan(ep.TT)) {
      outsideField = true;
      logger::Warnf(
          "the geomagnetic field model covers 1900-01-01 to 2030-01-01: 2nd- and 3rd-order corrections "
          "are not applied at %s and every other epoch outside it\n",
          common::DateTimeText(ep.TT, '/'));
    }
    for (size_t si = 0; si < ep.Satobss.size(); ++si) {
      const PRN prn = ep.Satobss[si].PRN();
      switch (kinds[e][si]) {
        case Lookup::NoEphemeris: noEph.Fail(prn, ep.TT); break;
        case Lookup::NoTec:
          // An ephemeris failure skips the TEC lookup: no TEC span grows at such an epoch.
          noEph.Succeed(prn);
          noTec.Fail(prn, ep.TT);
          break;
        case Lookup::BelowHorizon:
          // Nor does a satellite below the horizon, whose TEC is never looked up.
          noEph.Succeed(prn);
          break;
        case Lookup::Ok:
          noEph.Succeed(prn);
          noTec.Succeed(prn);
          break;
      }
    }
  }

  const std::vector<std::string> noEphSpans = noEph.Finish();
  const std::vector<std::string> noTecSpans = noTec.Finish();
  if (verbose) {
    std::string text = "nodata log start\n";
    for (const ChunkResult& c : chunks)
      for (const auto& l : c.noDataLog) text += l;
    logger::Infof("%s", SafeText{text});
    logger::Infof("nodata log end");
    text = "corrion log start\n";
    for (const ChunkResult& c : chunks)
      for (const auto& l : c.corrLog) text += l;
    logger::Infof("%s", SafeText{text});
    logger::Infof("corrion log end");
  }

  // A run that corrected none of what it was asked to failed as a whole, which is for the
  // caller to say; its spans would call it a part.
  const bool warnSpans = res.Corrected > 0 || !(opt.Corr1st || opt.Corr2nd || opt.Corr3rd);
  std::vector<std::string>& comments = res.Comments;
  if (!noEphSpans.empty()) {
    if (warnSpans) logger::Warnf("ioncorr failed for a part of data due to lack of ephemeris:\n");
    comments.push_back("ioncorr failed due to lack of ephemeris data:");
    for (const auto& s : noEphSpans) {
      if (warnSpans) logger::Warnf("%s\n", s);
      comments.push_back("  " + s);
    }
  }
  if (!noTecSpans.empty()) {
    if (warnSpans) logger::Warnf("ioncorr failed for a part of data due to lack of TEC data:\n");
    comments.push_back("ioncorr failed due to lack of TEC data:");
    for (const auto& s : noTecSpans) {
      if (warnSpans) logger::Warnf("%s\n", s);
      comments.push_back("  " + s);
    }
  }
  if (belowRays > 0)
    comments.push_back(Sprintf("ioncorr left %d values below the horizon uncorrected", res.BelowHorizon));
  if (outsideField) comments.push_back("no 2nd/3rd-order terms outside IGRF span 1900-2029");
  return res;
}

}  // namespace kavro::ionex
