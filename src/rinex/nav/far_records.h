#pragma once
// Elevations come from no broadcast record 2 days or more from the epoch: a navigation file of
// another month or year gives angles that look plausible and mean nothing. A satellite with
// only such records counts as one without a record. The elevation masks hand the observation
// side their lookups here; the ionospheric correction warns once about records too far away.

#include <atomic>

#include "common/gtime.h"
#include "common/types.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/obs/obs_edit.h"
#include "rinex/obs/obs_writer.h"

namespace kavro::rinex {

/// The one warning of a run whose angles passed over records 2 days or more away. Any thread
/// may use it.
class FarRecordWarning {
 public:
  /// Writes the warning about f, the first time only.
  void Say(const FarRecord& f);
  bool Said() const { return said_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> said_{false};
};

/// The elevation mask's lookup on eph, which must outlive it: Ephemeris::AzEl.
AzElLookup ElevationMaskLookup(const Ephemeris& eph);
/// How far the nearest record the mask's lookup may take lies (Ephemeris::NearestRecord), on eph,
/// which must outlive it.
NearestRecordLookup ElevationMaskNearest(const Ephemeris& eph);

/// Hands eph, which must outlive them, to an elevation mask: the lookup, how far the records
/// lie and their span.
void UseForElevationMask(ClipSelection& sel, const Ephemeris& eph);
void UseForElevationMask(OutOptRinexObs& opt, const Ephemeris& eph);

}  // namespace kavro::rinex
