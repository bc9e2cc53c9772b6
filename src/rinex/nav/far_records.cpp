/*
 * Gives the observation side's elevation masks their lookups on an Ephemeris, as lambdas holding a
 * reference to eph. Eph must therefore outlive the ClipSelection or OutOptRinexObs that stores
 * them. FarRecordWarning logs a record too far from its epoch only once per object.
 */
#include "rinex/nav/far_records.h"

#include "common/log.h"
#include "common/time_text.h"
#include "rinex/obs/missing_angles.h"

namespace kavro::rinex {

void FarRecordWarning::Say(const FarRecord& f) {
  // exchange hands back the previous value, so of any callers on any threads exactly one reads
  // false and logs.
  if (said_.exchange(true)) return;
  logger::Warnf(
      "the navigation records of %s lie %s the observation at %s: elevations come only from records less than 2 "
      "days away\n",
      f.Sat.String(), RecordDistanceText(f.Distance), common::DateTimeText(f.T, '-'));
}

AzElLookup ElevationMaskLookup(const Ephemeris& eph) {
  return [&eph](const PRN& prn, Time t, double x, double y, double z, double& az, double& el) {
    return eph.AzEl(prn, t, x, y, z, az, el);
  };
}

NearestRecordLookup ElevationMaskNearest(const Ephemeris& eph) {
  return [&eph](const PRN& prn, Time t) { return eph.NearestRecord(prn, t); };
}

void UseForElevationMask(ClipSelection& sel, const Ephemeris& eph) {
  sel.AzEl = ElevationMaskLookup(eph);
  sel.Nearest = ElevationMaskNearest(eph);
  sel.NavSpan = eph.TimeWindow();
}

void UseForElevationMask(OutOptRinexObs& opt, const Ephemeris& eph) {
  opt.ElmaskAzEl = ElevationMaskLookup(eph);
  opt.ElmaskNearest = ElevationMaskNearest(eph);
  opt.ElmaskNavSpan = eph.TimeWindow();
}

}  // namespace kavro::rinex
