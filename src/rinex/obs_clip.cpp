// The editing step the writer runs before formatting. The filters themselves (time window,
// thinning with loss-of-lock carry-over, systems, satellites, code mask, elevation mask) come
// with the observation editor; until it is in, a request for any of them is reported rather
// than ignored without a word.

#include "common/log.h"
#include "rinex/obs_writer.h"

namespace kavro::rinex {

void ClipObss(ObsD& /*obs*/, const OutOptRinexObs& opt) {
  const bool asked = !opt.Stime.IsZero() || !opt.Etime.IsZero() || !opt.ExclSat.empty() || !opt.ExclPRN.empty() ||
                     !opt.InclSat.empty() || !opt.InclPRN.empty() || !opt.ObsTypes.empty() || opt.Interval > 0 ||
                     !opt.ElmaskVal.empty();
  if (asked) logger::Warnf("observation editing is not available in this build; the data are written unedited\n");
}

}  // namespace kavro::rinex
