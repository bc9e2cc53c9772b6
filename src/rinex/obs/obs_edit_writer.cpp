// The writer's entry into the editor: its option record turned into a selection.

#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_writer.h"

#include <optional>

#include "common/util.h"
#include "rinex/nav/ephemeris.h"

namespace kavro::rinex {

ClipSelection SelectionOf(const OutOptRinexObs& opt) {
  ClipSelection sel;
  common::CopySelection(sel, opt);
  sel.Interval = opt.Interval;
  sel.KeepSkippedLLI = opt.KeepSkippedLLI;
  sel.ObsTypes = opt.ObsTypes;
  sel.Elmask = opt.ElmaskVal;
  return sel;
}

std::string ClipObss(ObsD& obs, const OutOptRinexObs& opt) {
  ClipSelection sel = SelectionOf(opt);
  std::optional<EphemerisAzEl<Ephemeris>> eph;
  if (opt.ElmaskEph) {
    eph.emplace(*opt.ElmaskEph);
    sel.Eph = &*eph;
  }
  return ClipObss(obs, sel);
}

}  // namespace kavro::rinex
