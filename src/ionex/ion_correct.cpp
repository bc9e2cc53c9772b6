#include "ionex/ion_correct.h"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/freq.h"
#include "common/log.h"
#include "common/util.h"
#include "igrf/igrf.h"
#include "utils/geodesy.h"

namespace kavro::ionex {
namespace {

using common::PRN;
using common::SatSys;

constexpr double kC = common::kSpeedOfLight;
constexpr double kNanoTesla = 1e-9;
// Xyz2blh has no meaning near the earth's centre: a position closer than this is no position.
constexpr double kMinGeocentricDistance = 1000e3;

constexpr const char* kLogTime = "2006/01/02 15:04:05";

// One satellite's run of epochs without ephemeris or without TEC.
struct Between {
  Time Ts, Te;
};

std::string spanText(const PRN& prn, const Between& b) {
  return Sprintf("%s: {%s}-{%s}", prn.Str, b.Ts.Format("2006-01-02 15:04:05.000"), b.Te.Format("2006/01/02 15:04:05.000"));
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

}  // namespace

IonoTerms ComputeIonoTerms(double stecElectrons, double bAlong, double b2) {
  const double p = stecElectrons;
  IonoTerms t;
  t.q = kFirstOrderCoeff * p;
  t.s = kSecondOrderCoeff * kC * bAlong * p;
  // |B|² (1 + cos²θ) with cos θ = b / |B| is |B|² + b²: no division, so a zero field gives 0.
  t.r = kThirdOrderFieldCoeff * p * (b2 + bAlong * bAlong) + kThirdOrderDensityCoeff * p * p;
  return t;
}

Result<std::vector<std::string>> CorrectIon(rinex::ObsD& obs, const rinex::Ephemeris& nav, const IonexData& ion,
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
  const double re = ion.BaseRadius * 1000, hgt = ion.Hgt1 * 1000;
  const bool verbose = logger::g_verbose;
  const bool anyOrder = opt.Corr1st || opt.Corr2nd || opt.Corr3rd;

  SpanTable noEph, noTec;
  std::vector<std::string> noDataLog, corrLog;
  std::set<std::pair<SatSys, std::string>> warnedCodes;
  std::set<PRN> warnedGlo;
  bool outsideField = false;

  for (rinex::ObsData& ep : obs.Data) {
    const Time t = ep.TT;
    // The field model has no field outside its span: the higher orders are not claimed there.
    const bool haveField = igrf::InIgrfSpan(t);
    const bool do2nd = opt.Corr2nd && haveField, do3rd = opt.Corr3rd && haveField;
    if ((opt.Corr2nd || opt.Corr3rd) && !haveField && !outsideField) {
      outsideField = true;
      logger::Warnf("the geomagnetic field model covers 1900-01-01 to 2030-01-01: 2nd- and 3rd-order corrections "
                    "are not applied at %s and every other epoch outside it\n",
                    t.Format(kLogTime));
    }
    std::string timeText;  // for the verbose logs, made once per epoch
    if (verbose) timeText = t.Format(kLogTime);

    for (rinex::SatObs& sat : ep.Satobss) {
      const PRN prn = sat.PRN();
      auto pos = nav.XYZ(prn, t);
      if (!pos) {
        noEph.Fail(prn, t);
        continue;
      }
      noEph.Succeed(prn);

      const utils::AzEl ae = utils::Dxyz2azel(rx, ry, rz, pos->X, pos->Y, pos->Z);
      const utils::Neu los = utils::Azel2neu(ae.Az, ae.El);
      const TecAtIpp tec = ion.EstSTEC(t, rcv.Lat, rcv.Lon, ae.Az, ae.El, re, hgt, opt.Rotation);
      if (tec.Err) {
        noTec.Fail(prn, t);
        continue;
      }
      noTec.Succeed(prn);

      const igrf::GeoMagneticField f = igrf::GetGeoMagnetic(t, hgt / 1000, 90 - tec.Lat, tec.Lon);
      const utils::Xyz k = utils::Dneu2xyz(rcv.Lat, rcv.Lon, los.N, los.E, los.U);
      const utils::Xyz b =
          utils::Dneu2xyz(tec.Lat, tec.Lon, kNanoTesla * f.X, kNanoTesla * f.Y, -kNanoTesla * f.Z);
      // k points from receiver to satellite; the signal travels the other way.
      const IonoTerms terms = ComputeIonoTerms(tec.Tec * kTecUnit, -dot(b, k), dot(b, b));
      if (!anyOrder && !verbose) continue;

      const auto& codes = [&]() -> const std::vector<common::ObsCode>& {
        static const std::vector<common::ObsCode> none;
        auto it = hdr.ObsTypes.find(sat.Satsys());
        return it == hdr.ObsTypes.end() ? none : it->second;
      }();
      std::span<double> vals = sat.Data();
      const size_t n = std::min(codes.size(), vals.size());
      for (size_t i = 0; i < n; ++i) {
        const common::ObsCode& code = codes[i];
        if (code.Str.size() < 2) {
          if (warnedCodes.insert({sat.Satsys(), std::string(code.Str.View())}).second) {
            logger::Warnf("invalid code found. skip code=%s\n", code.Str);
          }
          continue;
        }
        double& v = vals[i];
        if (std::isnan(v)) {
          if (verbose) noDataLog.push_back(Sprintf("no data found. time=%s, PRN=%s, code=%s\n", timeText, prn, code.Str));
          continue;
        }
        const bool isCode = code.Type.View() == "C", isPhase = code.Type.View() == "L";
        if (!isCode && !isPhase && !verbose) continue;
        // FDMA GLONASS signals sit on the satellite's own channel: without its number the
        // frequency is unknown.
        if (prn.Sys == common::kSysGLO && (code.Band == 1 || code.Band == 2) && !gfn.contains(prn)) {
          if (anyOrder && warnedGlo.insert(prn).second) {
            logger::Warnf("no GLONASS frequency number for %s in the observation header or the navigation data: "
                          "its band 1 and 2 observations are not corrected\n",
                          prn);
          }
          continue;
        }
        const double freq = common::GetFreq(prn, code, gfn);
        if (std::isnan(freq)) {
          if (anyOrder && (isCode || isPhase) && warnedCodes.insert({sat.Satsys(), std::string(code.Str.View())}).second) {
            logger::Warnf("no carrier frequency known for code %s of system %s: its values are not corrected\n",
                          code.Str, sat.Satsys());
          }
          continue;
        }
        const double f2 = freq * freq, f3 = f2 * freq, f4 = f3 * freq;
        const double nan = common::NaNValue();
        if (do3rd) {
          const double corr = isCode ? -terms.r / f4 : isPhase ? terms.r / (3 * f3 * kC) : nan;
          if (isCode || isPhase) v += corr;
          if (verbose) {
            corrLog.push_back(Sprintf("CorrIon3rd, time=%s, PRN=%s, code=%s, r=%e, f=%.f, corr=%f\n", timeText, prn,
                                      code.Str, terms.r, freq, corr));
          }
        }
        if (do2nd) {
          const double corr = isCode ? -terms.s / f3 : isPhase ? 0.5 * terms.s / (f2 * kC) : nan;
          if (isCode || isPhase) v += corr;
          if (verbose) {
            corrLog.push_back(Sprintf("CorrIon2nd, time=%s, PRN=%s, code=%s, s=%e, f=%.f, corr=%f\n", timeText, prn,
                                      code.Str, terms.s, freq, corr));
          }
        }
        if (opt.Corr1st) {
          const double corr = isCode ? -terms.q / f2 : isPhase ? terms.q / (kC * freq) : nan;
          if (isCode || isPhase) v += corr;
          if (verbose) {
            corrLog.push_back(Sprintf("CorrIon1nd, time=%s, PRN=%s, code=%s, q=%e, f=%.f, corr=%f\n", timeText, prn,
                                      code.Str, terms.q, freq, corr));
          }
        }
      }
    }
  }

  const std::vector<std::string> noEphSpans = noEph.Finish();
  const std::vector<std::string> noTecSpans = noTec.Finish();
  if (verbose) {
    std::string text = "nodata log start\n";
    for (const auto& l : noDataLog) text += l;
    logger::Infof("%s", text);
    logger::Infof("nodata log end");
    text = "corrion log start\n";
    for (const auto& l : corrLog) text += l;
    logger::Infof("%s", text);
    logger::Infof("corrion log end");
  }

  std::vector<std::string> comments;
  if (!noEphSpans.empty()) {
    logger::Warnf("ioncorr failed for a part of data due to lack of ephemeris:\n");
    comments.push_back("ioncorr failed due to lack of ephemeris data:");
    for (const auto& s : noEphSpans) {
      logger::Warnf("%s\n", s);
      comments.push_back("  " + s);
    }
  }
  if (!noTecSpans.empty()) {
    logger::Warnf("ioncorr failed for a part of data due to lack of TEC data:\n");
    comments.push_back("ioncorr failed due to lack of TEC data:");
    for (const auto& s : noTecSpans) {
      logger::Warnf("%s\n", s);
      comments.push_back("  " + s);
    }
  }
  if (outsideField) comments.push_back("no 2nd/3rd-order terms outside IGRF span 1900-2029");
  return comments;
}

}  // namespace kavro::ionex
