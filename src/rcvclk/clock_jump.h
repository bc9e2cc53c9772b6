#pragma once
// Receiver clock jumps. Receivers keep their clock within about a millisecond of GPS time in
// one of two ways: some move the time tag (the epoch reads hh:mm:ss.001 until the clock comes
// back), others keep the time tag on the second and let the pseudoranges (and sometimes the
// phases) step by a millisecond of light travel, 299792.458 m. The operations here detect the
// jumps of a data set and bring it to one behaviour, in place:
//   CorrClock      follows the time-tag offsets and moves them into the code and phase values;
//   SmoothTimeTag  holds every time tag at the offset of the first epoch of each stretch;
//   SmoothRange    finds code and phase steps of about a millisecond and moves them into the
//                  time tags (the quality check runs this one before its combinations).
//
// Time-tag offsets are measured against the data's own sampling grid: the nearest multiple of
// min(1 s, the interval the epochs are spaced by) counted from the whole second. For data at
// 1 s or slower this is the offset from the whole second; 5 Hz and 10 Hz data, and sub-second
// time-tag offsets that stay constant, are thereby not taken for clock jumps. The standard
// smoothing follows only offsets of whole milliseconds, the receiver clock's own steps: tags
// such as a smartphone's 16.4427602 s are when it sampled, and moving them onto the second
// would put its ranges 130,000 km short. An offset above a few milliseconds that this still
// sees is corrected as the rule says, with a warning.

#include <optional>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/gtime.h"
#include "common/types.h"
#include "rinex/obs/obs_data.h"

namespace kavro::rcvclk {

/// One entry of a correction schedule: the totals apply from Epoch up to, not including, the
/// next entry's Epoch (the last entry to the end of the data). Totals are whole milliseconds.
struct ClkJump {
  Time Epoch;             ///< time tag before correction, GPS time
  double TotalMsec = 0;   ///< accumulated time-tag correction, s
  double TotalMsecr = 0;  ///< accumulated pseudorange correction, s (× c: metres)
  double TotalMsecp = 0;  ///< accumulated carrier-phase correction, s (× c / λ: cycles)
};

/// A code or phase step between two epochs counts as a clock jump above this, s.
inline constexpr double kJumpStepThreshold = 0.0009;
/// Time-tag offsets larger than this, s, are warned about: a receiver steering its clock keeps
/// within a millisecond or two, so more is likely the sampling of the device.
inline constexpr double kSuspectOffset = 0.005;
/// A time-tag offset within this of a whole number of milliseconds, s, is that many
/// milliseconds of receiver clock; any other offset is when the device sampled (smartphones
/// write tags such as 16.4427602 s and ranges that agree with them), not a clock jump.
inline constexpr double kWholeMillisecondToleranceSec = 1e-6;

/// Standard time-tag smoothing: follows the time-tag offsets of whole milliseconds (ClockOffset),
/// moves the time tags back onto the sampling grid and puts each offset change into the codes
/// and phases; when a time tag comes
/// back to the grid, the code and phase steps decide which of them take the change (at a full
/// hour the range total restarts). sigmas is the outlier limit of the step means, timeGap (s)
/// the longest epoch spacing within which steps are compared. Returns the schedule applied.
std::vector<ClkJump> CorrClock(rinex::ObsD& obs, double sigmas, double timeGap);

/// Forced pseudorange smoothing: epoch-to-epoch code or phase steps whose outlier-free mean
/// exceeds kJumpStepThreshold are taken as jumps, rounded to whole milliseconds, removed from
/// the values and put into the time tags. Returns the schedule applied.
std::vector<ClkJump> SmoothRange(rinex::ObsD& obs, double sigmas, double timeGap);

/// Forced time-tag smoothing: every time tag is held at the grid offset of the first epoch (of
/// the stretch after a gap longer than timeGap, s, at the grid itself), codes and phases shifted
/// by the same time. The first epoch is never changed.
void SmoothTimeTag(rinex::ObsD& obs, double timeGap);

/// The mean pseudorange step and the mean phase step (both in s) from prev to cur, over the
/// satellites and codes both epochs hold, outliers beyond sigmas standard deviations rejected;
/// 0 for a list without values.
std::pair<double, double> calcJumpsInData(const rinex::ObsData& cur, const rinex::ObsData& prev,
                                          const common::ObsTypes& codes, const common::GloFreqNumber& gfn,
                                          double sigmas);

/// Applies a schedule in place: from each entry's epoch (matched exactly) to the next entry's,
/// time tags move back by TotalMsec, codes by TotalMsecr × c and phases by TotalMsecp × c / λ.
/// Epochs before the first matched entry, and segments whose entry matches no epoch, stay.
Status correctClockJumps(std::vector<rinex::ObsData>& epochs, const std::vector<ClkJump>& jumps,
                         const common::ObsTypes& codes, const common::GloFreqNumber& gfn);

/// The grid the time-tag offsets of obs are measured against: min(1 s, its guessed interval);
/// 1 s when the interval cannot be told.
Duration SamplingGrid(const rinex::ObsD& obs);
/// t minus the nearest point of the grid counted from the whole second (halves round up), s.
double GridOffset(Time t, Duration grid);
/// The receiver clock offset a grid offset (s) stands for: the whole number of milliseconds it
/// lies within kWholeMillisecondToleranceSec of, else nothing.
std::optional<double> ClockOffset(double gridOffset);

}  // namespace kavro::rcvclk
