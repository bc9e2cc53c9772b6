// The writer's entry into the editor: its option record turned into a selection.

#include "rinex/obs_edit.h"
#include "rinex/obs_writer.h"

#include <optional>

#include "rinex/ephemeris.h"

namespace kavro::rinex {

void ClipObss(ObsD& obs, const OutOptRinexObs& opt) {
  ClipSelection sel;
  sel.Stime = opt.Stime;
  sel.Etime = opt.Etime;
  sel.ExclSat = opt.ExclSat;
  sel.InclSat = opt.InclSat;
  sel.ExclPRN = opt.ExclPRN;
  sel.InclPRN = opt.InclPRN;
  sel.Interval = opt.Interval;
  sel.KeepSkippedLLI = opt.KeepSkippedLLI;
  sel.ObsTypes = opt.ObsTypes;
  sel.Elmask = opt.ElmaskVal;
  std::optional<EphemerisAzEl<Ephemeris>> eph;
  if (opt.ElmaskEph) {
    eph.emplace(*opt.ElmaskEph);
    sel.Eph = &*eph;
  }
  ClipObss(obs, sel);
}

}  // namespace kavro::rinex
