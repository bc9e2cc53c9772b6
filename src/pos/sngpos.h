#pragma once
// An approximate receiver position from one epoch's code pseudoranges and the broadcast
// ephemerides, for headers that lack APPROX POSITION XYZ. Good to some tens of metres: the
// satellite positions are taken at the transmit time without Earth-rotation, ionospheric,
// tropospheric or group-delay corrections.

#include <functional>
#include <span>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "gnss/bancroft/bancroft.h"
#include "rinex/nav/ephemeris.h"
#include "rinex/obs/obs_data.h"

namespace kavro::pos {

/// A solution is taken only when its geocentric distance lies in this range (m): a receiver on
/// or near the Earth's surface. Outside it the epoch is passed over.
inline constexpr double kMinGeocentricDistance = 6340e3;
inline constexpr double kMaxGeocentricDistance = 6400e3;

/// Receiver position (m, earth-centred earth-fixed) and clock term (s).
using Position = gnss::bancroft::Solution;

/// Satellite position (m) and clock offset (s) at a GPS time.
using SatPosFunc = std::function<Result<rinex::SatPos>(const common::PRN&, Time)>;

/// The position of the first epoch, in list order, whose satellites give a Bancroft solution
/// near the Earth's surface. Per satellite the first code pseudorange of at least 1 mm is used,
/// with the satellite taken at its transmit time from a record within its usual validity
/// (RecordReach::UsualValidity) and the range corrected for its clock.
/// Fails with "failed to estimate pos" when no epoch solves.
Result<Position> AprPos(std::span<const rinex::ObsData> epochs, const rinex::Ephemeris& eph,
                        const common::ObsTypes& obsTypes);

/// The same with satellite positions from any source.
Result<Position> AprPosWith(std::span<const rinex::ObsData> epochs, const common::ObsTypes& obsTypes,
                            const SatPosFunc& satPos);

}  // namespace kavro::pos
