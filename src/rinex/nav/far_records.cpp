#include "rinex/nav/far_records.h"

#include "common/log.h"
#include "common/time_text.h"

namespace kavro::rinex {

void FarRecordWarning::Say(const FarRecord& f) {
  if (said_.exchange(true)) return;
  logger::Warnf(
      "the navigation records of %s lie %v (%.1f days) after the observation at %s: elevations come only from "
      "records less than 2 days ahead\n",
      f.Sat.String(), f.Ahead, f.Ahead.Hours() / 24, common::DateTimeText(f.T, '-'));
}

void FarRecordWarning::Check(const Ephemeris& eph, const PRN& prn, Time t, RecordHealth health) {
  if (Said()) return;
  if (auto f = eph.FarRecordAt(prn, t, health)) Say(*f);
}

AzElLookup ElevationMaskLookup(const Ephemeris& eph, std::shared_ptr<FarRecordWarning> warning) {
  return [&eph, warning = std::move(warning)](const PRN& prn, Time t, double x, double y, double z, double& az,
                                              double& el) {
    Status st = eph.AzEl(prn, t, x, y, z, az, el);
    if (!st) warning->Check(eph, prn, t, RecordHealth::SbasAnyHealth);
    return st;
  };
}

}  // namespace kavro::rinex
