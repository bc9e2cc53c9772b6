// The writer's entry into the editor: its option record turned into a selection.

#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_writer.h"

#include "common/util.h"

namespace kavro::rinex {

ClipSelection SelectionOf(const OutOptRinexObs& opt) {
  ClipSelection sel;
  common::CopySelection(sel, opt);
  sel.Interval = opt.Interval;
  sel.KeepSkippedLLI = opt.KeepSkippedLLI;
  sel.ObsTypes = opt.ObsTypes;
  sel.Elmask = opt.ElmaskVal;
  sel.AzEl = opt.ElmaskAzEl;
  sel.Nearest = opt.ElmaskNearest;
  sel.NavSpan = opt.ElmaskNavSpan;
  return sel;
}

std::string ClipObss(ObsD& obs, const OutOptRinexObs& opt) { return ClipObss(obs, SelectionOf(opt)); }

}  // namespace kavro::rinex
