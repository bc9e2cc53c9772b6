#pragma once
// Small RINEX 3.04 observation files written by the viewer tests: each epoch lists its
// satellites with their values in the order of the file's code lists.

#include <cmath>
#include <string>
#include <vector>

#include "common/message_format.h"
#include "common/gtime.h"
#include "viewer/generator/data_blocks.h"

namespace kavro::viewer::testutil {

struct SatLine {
  std::string prn;             ///< "G05"
  std::vector<double> values;  ///< NaN: a blank field
};

struct EpochLines {
  Time t;
  std::vector<SatLine> sats;
};

/// A RINEX 3.04 file with the code lists G: C1C L1C, R: C1C, E: C1X L5X and the epochs given.
inline std::string ObsText(const std::vector<EpochLines>& epochs) {
  std::string s =
      "     3.04           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE\n"
      "kavro-test          tester              20240331 000000 UTC PGM / RUN BY / DATE\n"
      "VIEW                                                        MARKER NAME\n"
      "  4027893.7100   307045.7500  4919475.1400                  APPROX POSITION XYZ\n"
      "G    2 C1C L1C                                              SYS / # / OBS TYPES\n"
      "R    1 C1C                                                  SYS / # / OBS TYPES\n"
      "E    2 C1X L5X                                              SYS / # / OBS TYPES\n"
      "                                                            END OF HEADER\n";
  for (const auto& ep : epochs) {
    const Civil c = ep.t.ToCivil();
    s += Sprintf("> %4d %02d %02d %02d %02d%11.7f  0%3d\n", c.year, c.month, c.day, c.hour, c.min, c.sec + c.nsec / 1e9,
                 static_cast<int>(ep.sats.size()));
    for (const auto& sat : ep.sats) {
      s += sat.prn;
      for (double v : sat.values) s += std::isnan(v) ? std::string(16, ' ') : Sprintf("%14.3f  ", v);
      s += "\n";
    }
  }
  return s;
}

/// The page with its data blocks joined again: each literal in one piece, as the chart script
/// reads it.
inline std::string JoinDataBlocks(std::string html) {
  for (size_t at = html.find(kDataBlockBreak); at != std::string::npos; at = html.find(kDataBlockBreak, at)) {
    html.erase(at, kDataBlockBreak.size());
  }
  return html;
}

}  // namespace kavro::viewer::testutil
