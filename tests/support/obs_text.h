#pragma once
// Observation files built in code, to go with the one-record navigation file of testdata.h.

#include <string>

#include "common/gtime.h"
#include "common/message_format.h"
#include "support/testdata.h"

namespace kavro::testing {

/// A RINEX 3 observation file of two epochs of G01 (C1C 21000000.000), 30 s apart from t0, seen
/// from a station in Europe whose position the header gives.
inline std::string TwoEpochsOfG01Text(Time t0) {
  const Civil f = t0.ToCivil();
  std::string text =
      HeaderLine("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE") +
      HeaderLine("  4027881.8478   306998.7629  4919498.6107", "APPROX POSITION XYZ") +
      HeaderLine("G    1 C1C", "SYS / # / OBS TYPES") +
      HeaderLine(Sprintf("  %04d%6d%6d%6d%6d%13.7f     GPS", f.year, f.month, f.day, f.hour, f.min, 0.0),
                 "TIME OF FIRST OBS") +
      HeaderLine("", "END OF HEADER");
  for (int i = 0; i < 2; ++i) {
    const Civil c = t0.Add(kSecond * (30 * i)).ToCivil();
    text += Sprintf("> %04d %02d %02d %02d %02d%11.7f  0  1\n", c.year, c.month, c.day, c.hour, c.min,
                    static_cast<double>(c.sec));
    text += "G01  21000000.000\n";
  }
  return text;
}

}  // namespace kavro::testing
