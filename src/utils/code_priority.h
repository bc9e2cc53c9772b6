#pragma once
// Which of several codes or phases of one band the quality check uses: each tracking channel
// has a rank in a priority text chosen by the code's type and band, and the highest rank wins.
// RINEX 3 and 4 codes carry their channel as the third letter ("C1W"); the two-letter codes of
// RINEX 2 carry it as the first ("P1" is the P channel, "C1" the C/A channel).

#include "common/types.h"

namespace kavro::utils {

/// Rank of the code among the codes of its band for GPS, GLONASS, Galileo, QZSS and SBAS: the
/// position of its channel letter in the band's priority text ("C1C" 7, "C1W" 1, "P2" 5), or -1
/// when the code or its channel letter is not in the tables. Higher is preferred.
int GetCodePriority(const common::ObsCode& code);
/// The same for BeiDou (three-letter codes only): "C2I" 5, "C1P" 2.
int GetCodePriorityBDS(const common::ObsCode& code);
/// The same for NavIC (three-letter codes only): "C5A" 0, "C9X" 3.
int GetCodePriorityIRNS(const common::ObsCode& code);

}  // namespace kavro::utils
