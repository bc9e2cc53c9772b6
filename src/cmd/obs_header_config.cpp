/*
 * Builds the observation-header record from the configuration's obsheader keys. It starts from the
 * record's "not configured" values and overwrites a field only when its key yields a value. Three
 * small helpers read text, number and text-list keys, and the two integer keys are read inline
 * with their own range check. Each key writes its own field, so the order of the reads does not
 * change the result.
 */
#include "cmd/obs_header_config.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"

namespace kavro::cmd {
namespace {

// A key that is absent or unusable leaves field unchanged; a text that is read is moved into the
// field.
void text(std::string_view key, std::string& field) {
  if (auto v = common::ReadConfigText(key)) field = std::move(*v);
}
void number(std::string_view key, double& field) {
  if (auto v = common::ReadConfigNumber(key)) field = *v;
}
void list(std::string_view key, std::vector<std::string>& field) {
  // An empty list is treated like an absent key, so a key holding no entries keeps the record's
  // previous list.
  if (auto v = common::ReadConfigTextList(key); v && !v->empty()) field = std::move(*v);
}

}  // namespace

rinex::ObsHeaderConfig ReadObsHeaderConfig() {
  // Starting from the "not configured" record means every key left unset keeps that value.
  rinex::ObsHeaderConfig c = rinex::NewObsHeaderConfig();
  text("obsheader.runby", c.RunBy);
  text("obsheader.marker.name", c.Marker.Name);
  text("obsheader.marker.number", c.Marker.Number);
  text("obsheader.marker.type", c.Marker.Type);
  number("obsheader.marker.X", c.Marker.X);
  number("obsheader.marker.Y", c.Marker.Y);
  number("obsheader.marker.Z", c.Marker.Z);
  text("obsheader.observer", c.Observer);
  text("obsheader.agency", c.Agency);
  text("obsheader.receiver.number", c.Receiver.Number);
  text("obsheader.receiver.type", c.Receiver.Type);
  text("obsheader.receiver.version", c.Receiver.Version);
  auto& a = c.Antenna;
  text("obsheader.antenna.number", a.Number);
  text("obsheader.antenna.type", a.Type);
  number("obsheader.antenna.dh", a.DH);
  number("obsheader.antenna.de", a.DE);
  number("obsheader.antenna.dn", a.DN);
  number("obsheader.antenna.dx", a.DX);
  number("obsheader.antenna.dy", a.DY);
  number("obsheader.antenna.dz", a.DZ);
  text("obsheader.antenna.phasecenter", a.PhaseCenter);
  // The Verdir, Zerodir and CenterOfMass keys fill the SX to ComZ fields, whose names differ from
  // the keys, so match keys to fields by this table rather than by name.
  number("obsheader.antenna.VerdirX", a.SX);
  number("obsheader.antenna.VerdirY", a.SY);
  number("obsheader.antenna.VerdirZ", a.SZ);
  number("obsheader.antenna.ZerodirAzi", a.ZdAzi);
  number("obsheader.antenna.ZerodirX", a.ZdX);
  number("obsheader.antenna.ZerodirY", a.ZdY);
  number("obsheader.antenna.ZerodirZ", a.ZdZ);
  number("obsheader.antenna.CenterOfMassX", a.ComX);
  number("obsheader.antenna.CenterOfMassY", a.ComY);
  number("obsheader.antenna.CenterOfMassZ", a.ComZ);
  text("obsheader.SignalStrengthUnit", c.SNUnit);
  // The predicate accepts only 0 or 1; any other integer leaves the field as it was, and the text
  // describes the accepted values.
  if (auto v = common::ReadConfigInt("obsheader.RcvClkOffsAppl", "1 (applied) or 0 (not applied)",
                                     [](int64_t i) { return i == 0 || i == 1; })) {
    c.RcvClkOffsAppl = static_cast<int>(*v);
  }
  list("obsheader.DCBinfo", c.DCBinfo);
  list("obsheader.PCVinfo", c.PCVinfo);
  list("obsheader.ScaleFactor", c.ScaleFactor);
  list("obsheader.PhaseShifts", c.PhaseShifts);
  text("obsheader.GloPhaseBias", c.GloPhaseBias);
  // The range check keeps the value within int before the narrowing cast, so for example
  // 3000000000 is rejected rather than wrapped.
  if (auto v = common::ReadConfigInt("obsheader.LeapSeconds", "a whole number of leap seconds",
                                     [](int64_t i) { return i >= INT32_MIN && i <= INT32_MAX; })) {
    c.LeapSeconds.LeapSec = static_cast<int>(*v);
  }
  text("obsheader.DOI", c.DOI);
  list("obsheader.License", c.License);
  list("obsheader.StaInfo", c.StaInfo);
  list("obsheader.Comments", c.Comments);
  return c;
}

}  // namespace kavro::cmd
