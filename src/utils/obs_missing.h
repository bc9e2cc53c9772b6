#pragma once
// Which observation values stand for "not observed". RINEX 2.11 and 3.x: "Missing observations
// are written as 0.0 or blanks"; files of some receivers (Trimble NetR9 among them) write
// 0.000 where others leave the field blank. The readers keep a 0.000 as the value it is, so
// that a file is written back as it was read; everything else that uses or shows observations
// (combinations, clock jumps, counts of observed values, the carry of loss-of-lock marks, the
// viewer's charts, the CSV export) treats both forms as missing, through this one test.

#include <cmath>

namespace kavro::utils {

/// True for a blank (NaN) or zero observation value.
inline bool IsMissingObs(double v) { return std::isnan(v) || v == 0; }

}  // namespace kavro::utils
