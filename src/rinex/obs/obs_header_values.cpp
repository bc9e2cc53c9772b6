/*
 * Layers user-chosen values onto an observation header. NewObsHeaderConfig builds a record that
 * marks every antenna number unset (NaN) and the clock-offset flag as -1, so Update skips those
 * fields until the configuration fills them. Update copies each configured value, cleaning texts
 * with SanitizeHeaderText and raising the matching Exists flag where the header has one. Modify
 * then applies the command-line options the same way: an empty text or an unparsable number keeps
 * what the header already holds.
 */
#include "rinex/obs/obs_header_values.h"

#include <cmath>
#include <limits>

#include "common/number_parse.h"

namespace kavro::rinex {

namespace {

// NaN marks an unconfigured number. Update tests with isfinite, so an infinite value is skipped as
// well.
constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

// Texts from configuration and options go into fixed columns: no control characters.
void setText(std::string& dst, const std::string& src) {
  if (!src.empty()) dst = SanitizeHeaderText(src);
}
// A non-empty source list replaces the header's list as a whole instead of adding to it, and an
// empty one leaves it unchanged.
void setList(std::vector<std::string>& dst, const std::vector<std::string>& src) {
  if (src.empty()) return;
  dst.clear();
  for (const auto& s : src) dst.push_back(SanitizeHeaderText(s));
}

bool allFinite(double a, double b, double c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// Copies a configured triple when all three values were set; whether it did.
bool takeTriple(double a, double b, double c, double& oa, double& ob, double& oc) {
  if (!allFinite(a, b, c)) return false;
  oa = a;
  ob = b;
  oc = c;
  return true;
}

// ParseFloat on the untrimmed text: a blank around the number fails.
bool parseNumber(const std::string& s, double& out) {
  if (s.empty()) return false;
  auto v = ParseFloat(s);
  if (!v) return false;
  out = *v;
  return true;
}

}  // namespace

ObsHeaderConfig NewObsHeaderConfig() {
  ObsHeaderConfig c;
  auto& a = c.Antenna;
  // Because each group starts fully unset, a partial configuration copies nothing. For example,
  // DH=1.5 with DE and DN left NaN leaves all three header values as read.
  a.DH = a.DE = a.DN = a.DX = a.DY = a.DZ = kUnset;
  a.SX = a.SY = a.SZ = a.ZdAzi = a.ZdX = a.ZdY = a.ZdZ = a.ComX = a.ComY = a.ComZ = kUnset;
  // Update applies only 0 or 1, so -1 leaves the header's flag and ExistsRcvClkOffs untouched.
  c.RcvClkOffsAppl = -1;
  c.LeapSeconds = rinex::LeapSeconds{};
  return c;
}

void Update(RinexObsHeader& h, const ObsHeaderConfig& c) {
  setText(h.Pgm, c.Pgm);
  setText(h.RunBy, c.RunBy);
  // Unlike the texts, the GLONASS frequency numbers are not sanitized and replace the header's set
  // as a whole.
  if (!c.Gfn.empty()) h.Gfn = c.Gfn;
  setText(h.Marker.Name, c.Marker.Name);
  setText(h.Marker.Number, c.Marker.Number);
  setText(h.Marker.Type, c.Marker.Type);
  if (auto p = c.Marker.Position()) h.Marker.SetPosition(*p);
  setText(h.Observer, c.Observer);
  setText(h.Agency, c.Agency);
  setText(h.Receiver.Number, c.Receiver.Number);
  setText(h.Receiver.Type, c.Receiver.Type);
  setText(h.Receiver.Version, c.Receiver.Version);
  const auto& a = c.Antenna;
  auto& ha = h.Antenna;
  setText(ha.Number, a.Number);
  setText(ha.Type, a.Type);
  // Antenna triples apply when all three values were configured: a height with zero
  // eccentricities, or a bore-sight of (0, 0, 1), is an ordinary setting.
  takeTriple(a.DH, a.DE, a.DN, ha.DH, ha.DE, ha.DN);
  if (takeTriple(a.DX, a.DY, a.DZ, ha.DX, ha.DY, ha.DZ)) ha.ExistsDxyz = true;
  if (!a.PhaseCenter.empty()) {
    ha.PhaseCenter = SanitizeHeaderText(a.PhaseCenter);
    ha.ExistsPC = true;
  }
  if (takeTriple(a.SX, a.SY, a.SZ, ha.SX, ha.SY, ha.SZ)) ha.ExistsSxyz = true;
  if (std::isfinite(a.ZdAzi)) {
    ha.ZdAzi = a.ZdAzi;
    ha.ExistsZdAzi = true;
  }
  if (takeTriple(a.ZdX, a.ZdY, a.ZdZ, ha.ZdX, ha.ZdY, ha.ZdZ)) ha.ExistsZdxyz = true;
  if (takeTriple(a.ComX, a.ComY, a.ComZ, ha.ComX, ha.ComY, ha.ComZ)) ha.ExistsComxyz = true;
  setText(h.SNUnit, c.SNUnit);
  if (c.RcvClkOffsAppl == 0 || c.RcvClkOffsAppl == 1) {
    h.RcvClkOffsAppl = c.RcvClkOffsAppl;
    h.ExistsRcvClkOffs = true;
  }
  setList(h.DCBinfo, c.DCBinfo);
  setList(h.PCVinfo, c.PCVinfo);
  setList(h.ScaleFactor, c.ScaleFactor);
  setList(h.PhaseShifts, c.PhaseShifts);
  setText(h.GloPhaseBias, c.GloPhaseBias);
  // A negative LeapSec counts as unconfigured, while zero is applied and marks the record present.
  if (c.LeapSeconds.LeapSec >= 0) {
    h.LeapSeconds.LeapSec = c.LeapSeconds.LeapSec;
    h.ExistsLeapSec = true;
  }
  setText(h.DOI, c.DOI);
  setList(h.License, c.License);
  setList(h.StaInfo, c.StaInfo);
  setList(h.WaveLenFact, c.WaveLenFact);
  // Configured comments are appended after the header's own and never replace them.
  for (const auto& s : c.Comments) h.Comments.push_back(SanitizeHeaderText(s));
}

void Modify(RinexObsHeader& h, const common::HeaderOpt& o) {
  setText(h.Marker.Name, o.Mname);
  setText(h.Marker.Type, o.Mtype);
  setText(h.Observer, o.Observer);
  setText(h.Agency, o.Agency);
  setText(h.Receiver.Number, o.RecNum);
  setText(h.Receiver.Type, o.RecType);
  setText(h.Receiver.Version, o.RecVer);
  setText(h.Antenna.Number, o.AntNum);
  setText(h.Antenna.Type, o.AntType);
  setText(h.DOI, o.DOI);
  parseNumber(o.AprX, h.Marker.X);
  parseNumber(o.AprY, h.Marker.Y);
  parseNumber(o.AprZ, h.Marker.Z);
  // Unlike Update, Modify sets each antenna offset on its own without the all-three rule, and it
  // raises no Exists flag.
  parseNumber(o.AntdH, h.Antenna.DH);
  parseNumber(o.AntdE, h.Antenna.DE);
  parseNumber(o.AntdN, h.Antenna.DN);
  setList(h.License, o.License);
  setList(h.StaInfo, o.StaInfo);
}

}  // namespace kavro::rinex
