// The editing step the writer runs before formatting. The filters themselves (time window,
// thinning with loss-of-lock carry-over, systems, satellites, code mask, elevation mask) come
// with the observation editor; until it is in, a request for any of them is reported rather
// than ignored without a word. The header is brought in line with the data as the editor
// would leave it: code lists of the systems present, first and last epoch, counts.

#include "common/log.h"
#include "rinex/obs_writer.h"

namespace kavro::rinex {

void ClipObss(ObsD& obs, const OutOptRinexObs& opt) {
  const bool asked = !opt.Stime.IsZero() || !opt.Etime.IsZero() || !opt.ExclSat.empty() || !opt.ExclPRN.empty() ||
                     !opt.InclSat.empty() || !opt.InclPRN.empty() || !opt.ObsTypes.empty() || opt.Interval > 0 ||
                     !opt.ElmaskVal.empty();
  if (asked) logger::Warnf("observation editing is not available in this build; the data are written unedited\n");

  auto& h = obs.HeaderData;
  common::ObsTypes newTypes;
  for (const auto& ep : obs.Data)
    for (const auto& s : ep.Satobss)
      if (!newTypes.count(s.Satsys()))
        if (auto it = h.ObsTypes.find(s.Satsys()); it != h.ObsTypes.end()) newTypes[s.Satsys()] = it->second;
  if (newTypes.size() >= 2 && h.SatSys != common::kSysMixed) h.SatSys = common::kSysMixed;
  else if (newTypes.size() == 1) h.SatSys = newTypes.begin()->first;
  h.ObsTypes = std::move(newTypes);
  if (!obs.Data.empty()) {
    if (!h.TimeLastObs.Time.Before(h.TimeFirstObs.Time)) h.TimeLastObs = {common::kSysGPS, obs.Data.back().TT};
    h.TimeFirstObs = {common::kSysGPS, obs.Data.front().TT};
  }
  if (h.ExistsNumObs) {
    h.NumObs = obs.CountObsCounts();
    h.NumSat = static_cast<int>(h.NumObs.size());
  }
}

}  // namespace kavro::rinex
