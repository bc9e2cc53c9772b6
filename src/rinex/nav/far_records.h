#pragma once
// Elevations come from no broadcast record 2 days or more after the epoch: a navigation file of
// another month or year gives angles that look plausible and mean nothing. A satellite with
// only such records counts as one without a record, and one warning of the run says how far the
// navigation data lie from the observations.

#include <atomic>
#include <memory>

#include "common/gtime.h"
#include "common/types.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/obs/obs_edit.h"

namespace kavro::rinex {

/// The one warning of a run whose elevations passed over records 2 days or more ahead.
/// Shared by the lookups of one run (the elevation mask and the CSV columns); any thread may
/// use it.
class FarRecordWarning {
 public:
  /// Writes the warning about f, the first time only.
  void Say(const FarRecord& f);
  /// After a lookup of prn at t with RecordReach::ForAngles failed: says so when a record 2 days
  /// or more ahead was why. Costs nothing once said.
  void Check(const Ephemeris& eph, const PRN& prn, Time t, RecordHealth health);
  bool Said() const { return said_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> said_{false};
};

/// The elevation mask's lookup on eph, which must outlive it: Ephemeris::AzEl, and after a
/// failure the Check of warning.
AzElLookup ElevationMaskLookup(const Ephemeris& eph,
                               std::shared_ptr<FarRecordWarning> warning = std::make_shared<FarRecordWarning>());

}  // namespace kavro::rinex
