// The writer's entry into the editor: its option record turned into a selection.

#include "rinex/obs_edit.h"
#include "rinex/obs_writer.h"

#include <optional>

#if __has_include("rinex/ephemeris.h")
#include "rinex/ephemeris.h"
#define KAVRO_HAVE_EPHEMERIS 1
#endif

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
#ifdef KAVRO_HAVE_EPHEMERIS
  std::optional<EphemerisAzEl<Ephemeris>> eph;
  if (opt.ElmaskEph) {
    eph.emplace(*opt.ElmaskEph);
    sel.Eph = &*eph;
  }
#endif
  ClipObss(obs, sel);
}

}  // namespace kavro::rinex
